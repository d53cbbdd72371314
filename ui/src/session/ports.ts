// What the session controller publishes and the ports through which it reaches the native
// side and the chat window. The controller has no other contact with the outside.
import type { AttachmentPreview } from '../pipeline/attachments';
import type { PipelineResult, StageArgs } from '../pipeline/pipeline';
import type { SessionState } from './model';
import type { TranscriptSnapshot } from './transcript';

export type ProcessingStage = 'transcribing' | 'cleaning' | 'analysing' | 'writing';

export interface ProcessingProgress {
  stage: ProcessingStage;
  done: number;
  total: number;
  clean?: string;
}

export interface RecentPrompt {
  prompt: string;
  at: number;
}

export interface PromptResult {
  id: number;
  prompt: string;
  degraded: boolean;
  tokensIn: number;
  tokensOut: number;
  tokensSaved: number;
  recent: RecentPrompt[];
}

export type ProcessingErrorKind = 'unreachable' | 'model-missing' | 'timeout' | 'empty' | 'failed';

export interface ProcessingError {
  kind: ProcessingErrorKind;
  message: string;
}

export type ChatView = 'chat' | 'settings' | 'about';

export interface PublishedState {
  state: SessionState;
  editing: boolean;
}

export interface FinalPassOutcome {
  text: string | null;
  notice: string | null;
}

/** One prompt run as the model port receives it; the port adds the model and vocabulary. */
export interface SessionPipelineInput {
  transcript: string;
  attachments: readonly AttachmentPreview[];
  signal: AbortSignal;
  onStage: (...args: StageArgs) => void;
}

/** An emission: its completion and failure are of no interest to the controller. */
type Emit = void | Promise<unknown>;

export interface WindowPort {
  showChat(): Emit;
  hideChat(): Emit;
  focusChat(): Emit;
}

export interface PublishPort {
  broadcast(state: PublishedState): Emit;
  broadcastTranscript(snapshot: TranscriptSnapshot): Emit;
  broadcastProgress(progress: ProcessingProgress | null): Emit;
  broadcastResult(result: PromptResult | null): Emit;
  broadcastError(error: ProcessingError | null): Emit;
  showNotice(message: string): Emit;
  showView(view: ChatView): Emit;
  clearAttachments(): Promise<unknown>;
}

export interface RecordingPort {
  startAudio(): Promise<unknown>;
  stopAudio(): Promise<unknown>;
  clearAudio(): Promise<unknown>;
  startStt(): Promise<unknown>;
  stopStt(): Promise<unknown>;
  runFinalPass(): Promise<unknown>;
}

export interface ModelPort {
  runPipeline(input: SessionPipelineInput): Promise<PipelineResult>;
  startOllama(): Promise<unknown>;
  warmModel(): Promise<unknown>;
}

export interface SavingsPort {
  recordSavings(tokensIn: number, tokensOut: number): Promise<unknown>;
}

export interface SessionPorts {
  window: WindowPort;
  publish: PublishPort;
  recording: RecordingPort;
  model: ModelPort;
  savings: SavingsPort;
  /** One line of the controller's log; the port adds the prefix. */
  log(message: string): void;
}

/** The clock the controller waits on; tests pass their own. */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

export const systemTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
  now: () => Date.now(),
};
