// The one owner of a dictation session: native events and the chat window's actions go in
// as session actions, their effects come out through the ports, and a stopped take runs
// through the final pass and the prompt pipeline to a result.
import { isRecord } from '../helpers/text';
import { abortError } from '../pipeline/errors';
import type { PipelineResult, StageArgs } from '../pipeline/pipeline';
import type { AttachmentPreview } from '../pipeline/attachments';
import { estimateTokens, tokensSaved } from '../pipeline/tokens';
import { classifyFailure, FAILURE_MESSAGES } from './failures';
import { describeForLog, rejectionText } from './logText';
import type { SessionAction, SessionEffect, SessionModel } from './model';
import { INITIAL_SESSION, reduceSession, sameModel, SESSION_ACTION_TYPES } from './model';
import type {
  FinalPassOutcome,
  ProcessingProgress,
  ProcessingStage,
  PromptResult,
  ProcessingError,
  RecentPrompt,
  SessionPipelineInput,
  SessionPorts,
  Timers,
} from './ports';
import { systemTimers } from './ports';
import { sanitizeAttachmentPreviews } from './previews';
import { Transcript } from './transcript';

export const PROCESS_TIMEOUT_MS = 120_000;
/** How long one step of stopping a take may take before the session moves on without it. */
export const STOP_STEP_TIMEOUT_MS = 15_000;
export const RECENT_LIMIT = 10;
export const POLISH_FAILED = 'Polishing the transcript failed, so the live transcript was kept.';
export const STOP_TOO_SLOW = 'Stopping the recording did not finish in time.';

export interface SessionControllerOptions {
  initial?: SessionModel;
  processTimeoutMs?: number;
  stopStepTimeoutMs?: number;
  timers?: Timers;
}

type Listener = (model: SessionModel) => void;

const ACTION_TYPES: ReadonlySet<unknown> = new Set(SESSION_ACTION_TYPES);

// The session's own actions among the app events; their extra fields are read by the reducer as it needs them.
function isSessionAction(payload: Record<string, unknown>): payload is Record<string, unknown> & SessionAction {
  return ACTION_TYPES.has(payload.type);
}

function finalPassOutcome(value: unknown): FinalPassOutcome {
  const record = isRecord(value) ? value : {};
  return {
    text: typeof record.text === 'string' ? record.text : null,
    notice: typeof record.notice === 'string' ? record.notice : null,
  };
}

/** Runs a port call, turning a synchronous throw into a rejection. */
function call<T>(fn: () => T | Promise<T>): Promise<T> {
  try {
    return Promise.resolve(fn());
  } catch (error) {
    return Promise.reject(error);
  }
}

/** An emission or window call: not awaited, its failure ignored. */
function fire(fn: () => unknown): void {
  call(fn).catch(() => undefined);
}

/** The promise, or an abort rejection as soon as the signal fires, whichever is first. */
function untilAborted<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

export class SessionController {
  readonly ports: SessionPorts;
  readonly processTimeoutMs: number;
  readonly stopStepTimeoutMs: number;
  private readonly timers: Timers;
  private current: SessionModel;
  private readonly listeners = new Set<Listener>();
  readonly transcript = new Transcript();
  private settled: Promise<void> = Promise.resolve();
  private setupComplete = true;
  private processingRun = 0;
  private abort: AbortController | null = null;
  private recent: RecentPrompt[] = [];
  private lastResult: PromptResult | null = null;
  private resultCount = 0;
  private lastError: ProcessingError | null = null;
  private attachments: AttachmentPreview[] = [];
  /** Numbers the takes; `liveTake` is the one still recording, 0 when none is. */
  private takeCount = 0;
  private liveTake = 0;
  /** The start of the latest take (audio, then recognizer), settled either way. */
  private starting: Promise<void> = Promise.resolve();
  /** Set once the final pass has replaced the take's live text: late recognizer text is stale. */
  private liveTextClosed = false;

  constructor(ports: SessionPorts, options: SessionControllerOptions = {}) {
    this.ports = ports;
    this.current = options.initial ?? INITIAL_SESSION;
    this.processTimeoutMs = options.processTimeoutMs ?? PROCESS_TIMEOUT_MS;
    this.stopStepTimeoutMs = options.stopStepTimeoutMs ?? STOP_STEP_TIMEOUT_MS;
    this.timers = options.timers ?? systemTimers;
  }

  model(): SessionModel {
    return this.current;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Finishes once every stop requested so far has finished. */
  whenSettled(): Promise<void> {
    return this.settled;
  }

  setSetupComplete(complete: boolean): void {
    this.setupComplete = complete;
    if (complete) this.warmUp();
  }

  dispatch(action: SessionAction): void {
    const before = this.current;
    if (action.type === 'SUMMON' && !this.setupComplete && before.state === 'minimized') {
      action = { type: 'SETUP_START' };
    }
    if (action.type === 'SETUP_DONE') {
      this.setupComplete = true;
      this.warmUp();
    }
    if (action.type === 'SETUP_START' && ['minimized', 'idle', 'result'].includes(before.state)) {
      this.setupComplete = false;
    }
    const step = reduceSession(before, action);
    this.current = step.model;
    if (!sameModel(before, step.model)) {
      this.publishState();
      for (const listener of [...this.listeners]) listener(step.model);
    }
    for (const effect of step.effects) this.run(effect);
  }

  handleAppEvent(payload: unknown): void {
    if (!isRecord(payload) || typeof payload.type !== 'string') return;
    switch (payload.type) {
      case 'SYNC':
        this.publishState();
        this.publishTranscript();
        fire(() => this.ports.publish.broadcastResult(this.lastResult));
        fire(() => this.ports.publish.broadcastError(this.lastError));
        return;
      case 'ATTACHMENTS_SET':
        this.attachments = sanitizeAttachmentPreviews(payload.items);
        return;
      case 'TRANSCRIPT_SET_TEXT': {
        const { text } = payload;
        if (typeof text === 'string') this.applyEdit(() => this.transcript.setText(text));
        return;
      }
      case 'TRANSCRIPT_REPLACE_WORD': {
        const { segmentId, wordIndex, text } = payload;
        if (typeof segmentId === 'number' && typeof wordIndex === 'number' && typeof text === 'string') {
          this.applyEdit(() => this.transcript.replaceWord(segmentId, wordIndex, text));
        }
        return;
      }
    }
    if (isSessionAction(payload)) this.dispatch(payload);
    else this.ports.log(`ignored unknown app:event ${describeForLog(payload)}`);
  }

  handleSttPartial(payload: unknown): void {
    if (!isRecord(payload) || typeof payload.text !== 'string' || this.liveTextClosed) return;
    this.transcript.applyPartial(payload.text);
    this.transcriptChanged();
  }

  handleSttFinal(payload: unknown): void {
    if (!isRecord(payload) || typeof payload.id !== 'number' || typeof payload.text !== 'string') return;
    if (this.liveTextClosed) return;
    this.transcript.applyFinal(payload.id, payload.text);
    this.transcriptChanged();
  }

  handleFinalProgress(payload: unknown): void {
    if (!isRecord(payload) || typeof payload.done !== 'number' || typeof payload.total !== 'number') return;
    if (this.current.state !== 'processing') return;
    const progress: ProcessingProgress = { stage: 'transcribing', done: payload.done, total: payload.total };
    fire(() => this.ports.publish.broadcastProgress(progress));
  }

  handleAudioError(payload: unknown): void {
    this.dispatch({ type: 'RECORD_FAILED', message: rejectionText(payload) });
  }

  toggleChat(): void {
    if (this.current.state === 'minimized') {
      this.dispatch({ type: 'SUMMON' });
      return;
    }
    for (let i = 0; i < 3 && this.model().state !== 'minimized'; i++) this.dispatch({ type: 'KEY_ESC' });
  }

  openAbout(): void {
    this.dispatch({ type: 'SUMMON' });
    fire(() => this.ports.publish.showView('about'));
  }

  private run(effect: SessionEffect): void {
    const { window, publish, recording } = this.ports;
    switch (effect.type) {
      case 'showChat':
        return fire(() => window.showChat());
      case 'hideChat':
        return fire(() => window.hideChat());
      case 'focusChat':
        return fire(() => window.focusChat());
      case 'notify':
        return fire(() => publish.showNotice(effect.message));
      case 'startRecording':
        return this.startRecording();
      case 'stopRecording':
        return this.stopRecording();
      case 'startProcessing':
        this.clearOutcome();
        void this.processingRunFor(++this.processingRun);
        return;
      case 'cancelProcessing':
        this.processingRun += 1;
        this.abort?.abort();
        fire(() => publish.broadcastProgress(null));
        return;
      case 'clearSession':
        this.clearOutcome();
        this.attachments = [];
        void this.guarded(() => publish.clearAttachments());
        this.transcript.clear();
        this.publishTranscript();
        void this.guarded(() => recording.clearAudio());
        return;
    }
  }

  private startRecording(): void {
    const { recording } = this.ports;
    this.clearOutcome();
    this.liveTextClosed = false;
    const take = ++this.takeCount;
    this.liveTake = take;
    // The previous take's stop goes first, or it would stop this take instead. Its last
    // sentences arrive before that stop ends, so they keep that take's numbering.
    const previousStops = this.settled;
    this.starting = (async () => {
      try {
        await previousStops;
        this.transcript.beginRecording();
        // A stop that came meanwhile ends the take here: a microphone or recognizer
        // started now would outlive the stop that was meant for it.
        if (this.liveTake !== take) return;
        await call(() => recording.startAudio());
        if (this.liveTake === take) await call(() => recording.startStt());
      } catch (error) {
        const message = rejectionText(error);
        // A take that a newer one has replaced must not fail the newer one.
        if (this.takeCount === take) this.dispatch({ type: 'RECORD_FAILED', message });
        else this.ports.log(`audio command failed: ${message}`);
      }
    })();
  }

  private stopRecording(): void {
    const { recording } = this.ports;
    this.liveTake = 0;
    const starting = this.starting;
    this.settled = this.settled.then(async () => {
      // The recognizer's stop must not overtake its own start.
      await this.guarded(() => this.bounded(starting));
      await this.guarded(() => this.bounded(call(() => recording.stopAudio())));
      await this.guarded(() => this.bounded(call(() => recording.stopStt())));
    });
  }

  /** The promise, or a rejection with STOP_TOO_SLOW once the stop step's limit passes. */
  private bounded<T>(promise: Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = this.timers.setTimeout(() => reject(STOP_TOO_SLOW), this.stopStepTimeoutMs);
      promise.then(
        (value) => {
          this.timers.clearTimeout(timer);
          resolve(value);
        },
        (error: unknown) => {
          this.timers.clearTimeout(timer);
          reject(error);
        },
      );
    });
  }

  private async guarded(fn: () => unknown): Promise<void> {
    try {
      await call(fn);
    } catch (error) {
      this.ports.log(`audio command failed: ${rejectionText(error)}`);
    }
  }

  private warmUp(): void {
    void this.guarded(() => this.ports.model.warmModel());
  }

  private clearOutcome(): void {
    if (this.lastResult === null && this.lastError === null) return;
    this.lastResult = null;
    this.lastError = null;
    fire(() => this.ports.publish.broadcastResult(null));
    fire(() => this.ports.publish.broadcastError(null));
  }

  private publishState(): void {
    const { state, editing } = this.current;
    fire(() => this.ports.publish.broadcast({ state, editing }));
  }

  private publishTranscript(): void {
    const snapshot = this.transcript.snapshot();
    fire(() => this.ports.publish.broadcastTranscript(snapshot));
  }

  private transcriptChanged(): void {
    this.publishTranscript();
    this.dispatch({ type: 'TRANSCRIPT_CHANGED', hasTranscript: this.transcript.hasContent() });
  }

  private applyEdit(edit: () => boolean): void {
    const { state, editing } = this.current;
    if (!editing || (state !== 'idle' && state !== 'result')) return;
    if (!edit()) return;
    this.transcript.markAudioFreed();
    void this.guarded(() => this.ports.recording.clearAudio());
    this.transcriptChanged();
  }

  private async processingRunFor(n: number): Promise<void> {
    const { publish, recording } = this.ports;
    await this.settled;
    if (this.processingRun !== n) return;
    const before = this.transcript.segmentCount();
    fire(() => publish.broadcastProgress({ stage: 'transcribing', done: 0, total: 0 }));
    let outcome: FinalPassOutcome;
    try {
      outcome = finalPassOutcome(await call(() => recording.runFinalPass()));
    } catch {
      outcome = { text: null, notice: POLISH_FAILED };
    }
    if (outcome.text !== null && this.processingRun === n) {
      this.transcript.replaceRecordedAudio(outcome.text);
      this.transcript.markAudioFreed(this.transcript.segmentCount());
      this.liveTextClosed = true;
    } else {
      this.transcript.markAudioFreed(before);
    }
    this.publishTranscript();
    const notice = outcome.notice;
    if (notice !== null && notice !== '') fire(() => publish.showNotice(notice));
    if (this.processingRun === n) await this.makePrompt(n);
  }

  private async makePrompt(n: number): Promise<void> {
    const { publish, model } = this.ports;
    const text = this.transcript.text();
    const handle = new AbortController();
    this.abort = handle;
    let timedOut = false;
    const timer = this.timers.setTimeout(() => {
      timedOut = true;
      handle.abort();
    }, this.processTimeoutMs);
    const isCurrent = () => this.processingRun === n;
    const progress = (stage: ProcessingStage, clean?: string) => {
      if (!isCurrent()) return;
      const p: ProcessingProgress = { stage, done: 0, total: 0 };
      if (clean !== undefined) p.clean = clean;
      fire(() => publish.broadcastProgress(p));
    };
    const input: SessionPipelineInput = {
      transcript: text,
      attachments: [...this.attachments],
      signal: handle.signal,
      onStage: (...[stage, data]: StageArgs) => {
        if (stage === 'normalize') progress('analysing', data.clean_text);
        else if (stage === 'analyze') progress('writing');
      },
    };
    // Every wait is cut short by the handle, so the time limit holds even for a step that
    // does not watch the signal itself (the native model-tier and vocabulary queries).
    const attempt = () => {
      progress('cleaning');
      return untilAborted(call(() => model.runPipeline(input)), handle.signal);
    };
    try {
      let result: PipelineResult;
      try {
        result = await attempt();
      } catch (first) {
        if (!isCurrent() || classifyFailure(first, timedOut) !== 'unreachable') throw first;
        this.ports.log('language model unreachable; trying to start Ollama once');
        try {
          await untilAborted(call(() => model.startOllama()), handle.signal);
        } catch {
          throw first;
        }
        result = await attempt();
      }
      if (isCurrent()) this.finishWithResult(result, text);
    } catch (failure) {
      if (isCurrent()) this.fail(failure, timedOut);
    } finally {
      this.timers.clearTimeout(timer);
      if (this.abort === handle) this.abort = null;
    }
  }

  private finishWithResult(result: PipelineResult, text: string): void {
    const { publish, savings } = this.ports;
    this.recent = [{ prompt: result.prompt, at: this.timers.now() }, ...this.recent].slice(0, RECENT_LIMIT);
    const tokensIn = estimateTokens(text);
    const tokensOut = estimateTokens(result.prompt);
    this.resultCount += 1;
    const outcome: PromptResult = {
      id: this.resultCount,
      prompt: result.prompt,
      degraded: result.degraded,
      tokensIn,
      tokensOut,
      tokensSaved: tokensSaved(tokensIn, tokensOut),
      recent: this.recent,
    };
    this.lastResult = outcome;
    call(() => savings.recordSavings(tokensIn, tokensOut)).catch((error: unknown) =>
      this.ports.log(`savings history not saved: ${rejectionText(error)}`),
    );
    fire(() => publish.broadcastResult(outcome));
    fire(() => publish.broadcastProgress(null));
    this.dispatch({ type: 'PROCESS_DONE' });
  }

  private fail(failure: unknown, timedOut: boolean): void {
    const { publish } = this.ports;
    const kind = classifyFailure(failure, timedOut);
    this.ports.log(`processing failed: ${kind}`);
    const error: ProcessingError = { kind, message: FAILURE_MESSAGES[kind] };
    this.lastError = error;
    fire(() => publish.broadcastError(error));
    fire(() => publish.broadcastProgress(null));
    this.dispatch({ type: 'PROCESS_FAILED', message: error.message });
  }
}
