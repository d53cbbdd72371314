// The wizard's only way to the native side, and the records it reads there.
import type { SetupState } from './state';

export type GpuInfo = { kind: 'nvidia'; vram_bytes: number } | { kind: 'apple-silicon' } | { kind: 'none' };

export interface HardwareProfile {
  ram_bytes: number;
  free_disk_bytes: number;
  cpu_cores: number;
  arch: string;
  os: string;
  gpu: GpuInfo;
}

export interface TierChoice {
  result: 'tier';
  id: string;
  llm_model_id: string;
  llm_tag: string;
  stt_final_model_id: string;
  stt_stream_model_id: string;
  installed_bytes: number;
  disk_needed_bytes: number;
  memory_needed_bytes: number;
}

export interface TierRefusal {
  result: 'unsupported';
  why: Record<string, unknown>;
  reason: string;
}

export type TierSelection = TierChoice | TierRefusal;

/** The rows of the model list the wizard reads. */
export interface ModelListing {
  id: string;
  kind: string;
  size_bytes: number | null;
  installed: boolean;
}

export type OllamaStatus = { state: 'running'; version: string } | { state: 'installed'; path: string } | { state: 'missing' };

export interface PullProgress {
  status: string;
  completed?: number | null;
  total?: number | null;
}

export interface DownloadUpdate {
  received: number;
  total: number | null;
  phase: string | null;
}

export type MicAnswer = 'authorized' | 'denied' | 'restricted' | 'not-determined' | 'unknown';

export interface HotkeyPermissions {
  accessibility: boolean;
  input_monitoring: boolean;
}

export interface SetupApi {
  readonly mock: boolean;
  getState(): Promise<unknown>;
  saveState(state: SetupState): Promise<void>;
  hardware(): Promise<HardwareProfile>;
  selection(): Promise<TierSelection>;
  listModels(): Promise<ModelListing[]>;
  ollamaStatus(): Promise<OllamaStatus>;
  ollamaInstall(): Promise<void>;
  ollamaStart(): Promise<void>;
  ollamaHas(tag: string): Promise<boolean>;
  ollamaPull(tag: string): Promise<void>;
  ollamaCancelPull(tag: string): Promise<void>;
  onPullProgress(listener: (p: PullProgress) => void): () => void;
  downloadModel(id: string, force: boolean): Promise<void>;
  cancelDownload(id: string): Promise<void>;
  onDownloadProgress(id: string, listener: (p: DownloadUpdate) => void): () => void;
  micStatus(): Promise<MicAnswer>;
  micRequest(): Promise<MicAnswer>;
  hotkeyStatus(): Promise<HotkeyPermissions>;
  hotkeyRequest(): Promise<void>;
  useChordFallback(): Promise<void>;
  useHoldK(): Promise<void>;
  summonDescription(): Promise<string>;
  setAutostart(on: boolean): Promise<void>;
  /** Registers the resident listener to start at login and starts it. */
  registerListener(): Promise<void>;
  appVersion(): Promise<string>;
}

/** The host's sentence for a cancelled pull or download. */
export const DOWNLOAD_CANCELLED = 'The download was cancelled.';

/** The progress id of the engine install on `download:progress`. */
export const OLLAMA_INSTALLER_ID = 'ollama-installer';
