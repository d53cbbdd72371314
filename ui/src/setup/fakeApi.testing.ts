// A scripted SetupApi for the runner and walk tests: it records every call,
// answers from its fields, fails the operations named in `fail`, and keeps the
// operations named in `hold` waiting until released or cancelled.
import type {
  DownloadUpdate,
  HardwareProfile,
  HotkeyPermissions,
  MicAnswer,
  ModelListing,
  OllamaStatus,
  PullProgress,
  SetupApi,
  TierChoice,
  TierSelection,
} from './api';
import type { SetupState } from './state';

export const HARDWARE: HardwareProfile = {
  ram_bytes: 16 * 1024 ** 3,
  free_disk_bytes: 120_000_000_000,
  cpu_cores: 8,
  arch: 'x86_64',
  os: 'linux',
  gpu: { kind: 'none' },
};

export const TIER: TierChoice = {
  result: 'tier',
  id: 'mid',
  llm_model_id: 'llm-a',
  llm_tag: 'model-a:8b',
  stt_final_model_id: 'final-a',
  stt_stream_model_id: 'stream-a',
  installed_bytes: 6_000_000_000,
  disk_needed_bytes: 9_000_000_000,
  memory_needed_bytes: 6_000_000_000,
};

export const CANCELLED = 'The download was cancelled.';

interface Held {
  resolve(): void;
  reject(e: Error): void;
}

export class FakeSetupApi implements SetupApi {
  mock = false;
  calls: string[] = [];
  saved: SetupState[] = [];
  stored: unknown = null;
  hardwareProfile: HardwareProfile = HARDWARE;
  selectionAnswer: TierSelection = TIER;
  models: ModelListing[] = [
    { id: 'llm-a', kind: 'llm', size_bytes: 5_000_000_000, installed: false },
    { id: 'stream-a', kind: 'stt-stream', size_bytes: 100_000_000, installed: false },
    { id: 'final-a', kind: 'stt-final', size_bytes: 200_000_000, installed: false },
  ];
  /** The engine's state; install and start move it on as the real commands would. */
  ollama: OllamaStatus['state'] = 'running';
  startWorks = true;
  hasModel = false;
  mic: MicAnswer = 'unknown';
  micStatusAnswer: MicAnswer = 'unknown';
  permissions: HotkeyPermissions = { accessibility: true, input_monitoring: true };
  grantOnRequest = true;
  description = 'Hold the K key';
  /** Operation name → rejection text. */
  fail: Record<string, string> = {};
  /** Operations that wait for release() or a cancel. */
  hold = new Set<string>();
  /** Progress sent while an operation runs. */
  pullEvents: PullProgress[] = [];
  downloadEvents: Record<string, DownloadUpdate[]> = {};
  private held = new Map<string, Held>();
  private pullListeners = new Set<(p: PullProgress) => void>();
  private downloadListeners = new Set<{ id: string; cb: (u: DownloadUpdate) => void }>();

  listenerCount(): number {
    return this.pullListeners.size + this.downloadListeners.size;
  }

  isHeld(name: string): boolean {
    return this.held.has(name);
  }

  release(name: string): void {
    this.held.get(name)?.resolve();
    this.held.delete(name);
  }

  private async op(name: string, detail = ''): Promise<void> {
    this.calls.push(detail ? `${name} ${detail}` : name);
    await Promise.resolve();
    if (this.hold.has(name)) {
      await new Promise<void>((resolve, reject) => this.held.set(name, { resolve, reject }));
    }
    if (name in this.fail) throw new Error(this.fail[name]);
  }

  private cancelHeld(name: string): void {
    this.held.get(name)?.reject(new Error(CANCELLED));
    this.held.delete(name);
  }

  getState = async () => (await this.op('getState'), this.stored);
  saveState = async (state: SetupState) => {
    this.saved.push(state);
    await this.op('saveState');
  };
  hardware = async () => (await this.op('hardware'), this.hardwareProfile);
  selection = async () => (await this.op('selection'), this.selectionAnswer);
  listModels = async () => (await this.op('listModels'), this.models.map((m) => ({ ...m })));
  ollamaStatus = async (): Promise<OllamaStatus> => {
    await this.op('ollamaStatus');
    if (this.ollama === 'running') return { state: 'running', version: '0.9.0' };
    if (this.ollama === 'installed') return { state: 'installed', path: '/opt/ollama/bin/ollama' };
    return { state: 'missing' };
  };
  ollamaInstall = async () => {
    this.sendDownload('ollama-installer', { received: 50, total: 100, phase: null });
    await this.op('ollamaInstall');
    this.ollama = 'installed';
  };
  ollamaStart = async () => {
    await this.op('ollamaStart');
    if (this.startWorks) this.ollama = 'running';
  };
  ollamaHas = async (tag: string) => (await this.op('ollamaHas', tag), this.hasModel);
  ollamaPull = async (tag: string) => {
    this.pullEvents.forEach((p) => this.pullListeners.forEach((l) => l(p)));
    await this.op('ollamaPull', tag);
    this.hasModel = true;
  };
  ollamaCancelPull = async (tag: string) => {
    this.calls.push(`ollamaCancelPull ${tag}`);
    this.cancelHeld('ollamaPull');
  };
  onPullProgress = (listener: (p: PullProgress) => void) => {
    this.pullListeners.add(listener);
    return () => void this.pullListeners.delete(listener);
  };
  downloadModel = async (id: string, force: boolean) => {
    (this.downloadEvents[id] ?? []).forEach((u) => this.sendDownload(id, u));
    await this.op('downloadModel', `${id} ${force}`);
    this.models = this.models.map((m) => (m.id === id ? { ...m, installed: true } : m));
  };
  cancelDownload = async (id: string) => {
    this.calls.push(`cancelDownload ${id}`);
    this.cancelHeld('downloadModel');
  };
  onDownloadProgress = (id: string, cb: (u: DownloadUpdate) => void) => {
    const entry = { id, cb };
    this.downloadListeners.add(entry);
    return () => void this.downloadListeners.delete(entry);
  };
  micStatus = async () => (await this.op('micStatus'), this.micStatusAnswer);
  micRequest = async () => (await this.op('micRequest'), this.mic);
  hotkeyStatus = async () => (await this.op('hotkeyStatus'), this.permissions);
  hotkeyRequest = async () => {
    await this.op('hotkeyRequest');
    if (this.grantOnRequest) this.permissions = { accessibility: true, input_monitoring: true };
  };
  useChordFallback = () => this.op('useChordFallback');
  useHoldK = () => this.op('useHoldK');
  summonDescription = async () => (await this.op('summonDescription'), this.description);
  setAutostart = (on: boolean) => this.op('setAutostart', String(on));
  registerListener = () => this.op('registerListener');
  appVersion = async () => (await this.op('appVersion'), '1.2.3');

  private sendDownload(id: string, update: DownloadUpdate): void {
    for (const l of [...this.downloadListeners]) if (l.id === id) l.cb(update);
  }
}
