// A simulated backend for working on the wizard: it keeps everything in memory,
// takes its time like the real one, downloads or installs nothing and leaves
// the desktop as it was (no entry at login, no resident listener).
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
} from './api';
import { DOWNLOAD_CANCELLED, OLLAMA_INSTALLER_ID } from './api';
import type { SetupState } from './state';

export interface MockOptions {
  delayMs?: number;
  system?: string;
  initialState?: SetupState | null;
  /** The name of one operation that fails once. */
  failOnce?: string | null;
}

const GIB = 1024 ** 3;
const DOWNLOAD_STEPS = 8;
const PHASE_DELAYS = 4;

const MODELS: ModelListing[] = [
  { id: 'llm-mock-mid', kind: 'llm', size_bytes: 5_200_000_000, installed: false },
  { id: 'stt-stream-mock', kind: 'stt-stream', size_bytes: 120_000_000, installed: false },
  { id: 'stt-final-mock', kind: 'stt-final', size_bytes: 150_000_000, installed: false },
];

const TIER: TierChoice = {
  result: 'tier',
  id: 'mid',
  llm_model_id: 'llm-mock-mid',
  llm_tag: 'mock-model:8b',
  stt_final_model_id: 'stt-final-mock',
  stt_stream_model_id: 'stt-stream-mock',
  installed_bytes: 5_900_000_000,
  disk_needed_bytes: 8_850_000_000,
  memory_needed_bytes: 5_200_000_000 + GIB,
};

export class MockSetupApi implements SetupApi {
  readonly mock = true;
  private readonly delayMs: number;
  private readonly system: string;
  private state: SetupState | null;
  private failing: string | null;
  private ollama: OllamaStatus['state'] = 'missing';
  private pulled = false;
  private installed = new Set<string>();
  /** The pulls and downloads that run, by tag or id, each with its cancel flag. */
  private readonly runs = new Map<string, { cancelled: boolean }>();
  private mic: MicAnswer = 'not-determined';
  private permissions: HotkeyPermissions = { accessibility: false, input_monitoring: false };
  private chord = false;
  private readonly pullListeners = new Set<(p: PullProgress) => void>();
  private readonly downloadListeners = new Set<{ id: string; cb: (p: DownloadUpdate) => void }>();

  constructor(options: MockOptions = {}) {
    this.delayMs = options.delayMs ?? 250;
    this.system = options.system ?? 'macos';
    this.state = options.initialState ?? null;
    this.failing = options.failOnce ?? null;
  }

  /** One delay; the operation named to fail does so once. */
  private async step(operation: string): Promise<void> {
    await new Promise((r) => setTimeout(r, this.delayMs));
    if (this.failing === operation) {
      this.failing = null;
      throw new Error(`Simulated network failure while doing ${operation}. (Mock setup.)`);
    }
  }

  /**
   * Runs the pull or download of `id` as the host does: `check` rejects once a
   * cancel came, a second run of the same id is refused, and a cancel while
   * none runs is dropped.
   */
  private async cancellable(id: string, work: (check: () => void) => Promise<void>): Promise<void> {
    if (this.runs.has(id)) throw new Error(`'${id}' is already downloading`);
    const run = { cancelled: false };
    this.runs.set(id, run);
    try {
      await work(() => {
        if (run.cancelled) throw new Error(DOWNLOAD_CANCELLED);
      });
    } finally {
      this.runs.delete(id);
    }
  }

  private cancel(id: string): void {
    const run = this.runs.get(id);
    if (run) run.cancelled = true;
  }

  private async transfer(operation: string, total: number, check: () => void, tell: (received: number) => void): Promise<void> {
    for (let i = 1; i <= DOWNLOAD_STEPS; i++) {
      await this.step(operation);
      check();
      tell(Math.round((total * i) / DOWNLOAD_STEPS));
    }
  }

  private sendDownload(id: string, update: DownloadUpdate): void {
    for (const l of [...this.downloadListeners]) if (l.id === id) l.cb(update);
  }

  async getState(): Promise<unknown> {
    await this.step('getState');
    return this.state;
  }

  async saveState(state: SetupState): Promise<void> {
    await this.step('saveState');
    this.state = state;
  }

  async hardware(): Promise<HardwareProfile> {
    await this.step('hardware');
    const mac = this.system === 'macos';
    return {
      ram_bytes: 18 * GIB,
      free_disk_bytes: 40_000_000_000,
      cpu_cores: 8,
      arch: mac ? 'aarch64' : 'x86_64',
      os: this.system,
      gpu: mac ? { kind: 'apple-silicon' } : { kind: 'none' },
    };
  }

  async selection(): Promise<TierChoice> {
    await this.step('selection');
    return TIER;
  }

  async listModels(): Promise<ModelListing[]> {
    await this.step('listModels');
    return MODELS.map((m) => ({ ...m, installed: this.installed.has(m.id) }));
  }

  async ollamaStatus(): Promise<OllamaStatus> {
    await this.step('ollamaStatus');
    if (this.ollama === 'running') return { state: 'running', version: '0.0.0-mock' };
    if (this.ollama === 'installed') return { state: 'installed', path: '/mock/ollama' };
    return { state: 'missing' };
  }

  async ollamaInstall(): Promise<void> {
    const total = 1_800_000_000;
    // Like the host's engine download, this one is never cancelled.
    const never = () => undefined;
    await this.transfer('ollamaInstall', total, never, (received) =>
      this.sendDownload(OLLAMA_INSTALLER_ID, { received, total, phase: null }),
    );
    for (const phase of ['unpacking', 'verifying', 'installing']) {
      this.sendDownload(OLLAMA_INSTALLER_ID, { received: 0, total: null, phase });
      for (let i = 0; i < PHASE_DELAYS; i++) await this.step('ollamaInstall');
    }
    this.ollama = 'installed';
  }

  async ollamaStart(): Promise<void> {
    await this.step('ollamaStart');
    if (this.ollama === 'missing') throw new Error('Ollama is not installed.');
    this.ollama = 'running';
  }

  async ollamaHas(tag: string): Promise<boolean> {
    await this.step('ollamaHas');
    return this.pulled && tag === TIER.llm_tag;
  }

  /** A cancel counts until the pull is over, its last status included, as it does for the host's pull. */
  async ollamaPull(tag: string): Promise<void> {
    const send = (p: PullProgress) => this.pullListeners.forEach((l) => l(p));
    const total = MODELS[0].size_bytes ?? 0;
    await this.cancellable(tag, async (check) => {
      send({ status: 'pulling manifest' });
      await this.transfer('ollamaPull', total, check, (completed) => send({ status: 'pulling 6e4c38e1172f', completed, total }));
      for (const status of ['verifying sha256 digest', 'writing manifest', 'success']) {
        send({ status });
        await this.step('ollamaPull');
        check();
      }
    });
    this.pulled = true;
  }

  async ollamaCancelPull(tag: string): Promise<void> {
    this.cancel(tag);
  }

  onPullProgress(listener: (p: PullProgress) => void): () => void {
    this.pullListeners.add(listener);
    return () => void this.pullListeners.delete(listener);
  }

  async downloadModel(id: string, force: boolean): Promise<void> {
    if (this.installed.has(id) && !force) return;
    const total = MODELS.find((m) => m.id === id)?.size_bytes ?? 100_000_000;
    await this.cancellable(id, (check) =>
      this.transfer('downloadModel', total, check, (received) => this.sendDownload(id, { received, total, phase: null })),
    );
    this.installed.add(id);
  }

  async cancelDownload(id: string): Promise<void> {
    this.cancel(id);
  }

  onDownloadProgress(id: string, cb: (p: DownloadUpdate) => void): () => void {
    const entry = { id, cb };
    this.downloadListeners.add(entry);
    return () => void this.downloadListeners.delete(entry);
  }

  async micStatus(): Promise<MicAnswer> {
    await this.step('micStatus');
    return this.mic;
  }

  async micRequest(): Promise<MicAnswer> {
    await this.step('micRequest');
    this.mic = 'authorized';
    return this.mic;
  }

  async hotkeyStatus(): Promise<HotkeyPermissions> {
    await this.step('hotkeyStatus');
    return this.permissions;
  }

  async hotkeyRequest(): Promise<void> {
    await this.step('hotkeyRequest');
    this.permissions = { accessibility: true, input_monitoring: true };
  }

  async useChordFallback(): Promise<void> {
    await this.step('useChordFallback');
    this.chord = true;
  }

  async useHoldK(): Promise<void> {
    await this.step('useHoldK');
    this.chord = false;
  }

  async summonDescription(): Promise<string> {
    await this.step('summonDescription');
    if (!this.chord) return 'Hold the K key';
    return this.system === 'macos' ? 'Cmd+Shift+K' : 'Ctrl+Shift+K';
  }

  async setAutostart(): Promise<void> {
    await this.step('setAutostart');
  }

  async registerListener(): Promise<void> {
    await this.step('registerListener');
  }

  async appVersion(): Promise<string> {
    await this.step('appVersion');
    return '0.1.0-mock';
  }
}
