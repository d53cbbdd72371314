// Fake ports and a manual clock for the session controller's tests and benchmark.
import type { PipelineResult } from '../pipeline/pipeline';
import type { SessionPipelineInput, SessionPorts, Timers } from './ports';

export class Deferred<T = unknown> {
  promise: Promise<T>;
  resolve!: (value: T) => void;
  reject!: (error: unknown) => void;

  constructor() {
    this.promise = new Promise<T>((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
  }
}

export class ManualClock implements Timers {
  private time = 0;
  private nextId = 1;
  private tasks = new Map<number, { at: number; fn: () => void }>();

  setTimeout(fn: () => void, ms: number): unknown {
    const id = this.nextId++;
    this.tasks.set(id, { at: this.time + ms, fn });
    return id;
  }

  clearTimeout(handle: unknown): void {
    this.tasks.delete(handle as number);
  }

  now(): number {
    return this.time;
  }

  pending(): number {
    return this.tasks.size;
  }

  /** Moves the clock on, firing what falls due in order. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.tasks.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.tasks.delete(due[0]);
      this.time = due[1].at;
      due[1].fn();
    }
    this.time = end;
  }
}

/** Lets every pending promise continuation run. */
export async function flush(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}

export const CALLED_PORTS = [
  'showChat',
  'hideChat',
  'focusChat',
  'startAudio',
  'stopAudio',
  'clearAudio',
  'startStt',
  'stopStt',
  'runFinalPass',
  'runPipeline',
  'startOllama',
  'warmModel',
  'recordSavings',
  'clearAttachments',
] as const;
export type CalledPort = (typeof CALLED_PORTS)[number];

export type PublishedEvent =
  | 'app:state'
  | 'app:transcript'
  | 'app:progress'
  | 'app:result'
  | 'app:error'
  | 'app:notice'
  | 'app:view';

export function pipelineResult(prompt: string, degraded = false): PipelineResult {
  return {
    prompt,
    degraded,
    stage0_text: '',
    clean_text: '',
    analysis: null,
    dropped: { count: 0, items: [] },
    warnings: [],
  };
}

/** A pipeline that reports its stages and answers at once. */
export async function quickPipeline(input: SessionPipelineInput): Promise<PipelineResult> {
  input.onStage('normalize', { clean_text: `clean ${input.transcript}` });
  input.onStage('analyze', { analysis: null as never, dropped: { count: 0, items: [] } });
  const prompt = `Task: ${input.transcript}`;
  input.onStage('render', { prompt });
  return pipelineResult(prompt);
}

type Reply = (...args: never[]) => unknown;

/**
 * Ports that record every call and emission in order. Each called port answers through
 * `replies` (default: resolves at once, the final pass with no text, the pipeline with
 * `quickPipeline`); `hold(name)` makes the next calls wait for the test.
 */
export class FakePorts {
  calls: CalledPort[] = [];
  events: [PublishedEvent, unknown][] = [];
  logs: string[] = [];
  inputs: SessionPipelineInput[] = [];
  savings: [number, number][] = [];
  replies: Partial<Record<CalledPort, Reply>> = {
    runFinalPass: () => ({ text: null, notice: null }),
    runPipeline: (input: SessionPipelineInput) => quickPipeline(input),
  };
  held: Partial<Record<CalledPort, Deferred[]>> = {};

  hold(name: CalledPort): Deferred[] {
    const queue: Deferred[] = [];
    this.held[name] = queue;
    this.replies[name] = () => {
      const d = new Deferred();
      queue.push(d);
      return d.promise;
    };
    return queue;
  }

  reply(name: CalledPort, fn: Reply): void {
    this.replies[name] = fn;
  }

  named(event: PublishedEvent): unknown[] {
    return this.events.filter(([e]) => e === event).map(([, p]) => p);
  }

  notices(): string[] {
    return this.named('app:notice').map((p) => (p as { message: string }).message);
  }

  private call(name: CalledPort) {
    return (...args: unknown[]) => {
      this.calls.push(name);
      const reply = this.replies[name] as ((...a: unknown[]) => unknown) | undefined;
      return Promise.resolve().then(() => (reply ? reply(...args) : null));
    };
  }

  private emit(event: PublishedEvent, map: (arg: unknown) => unknown = (x) => x) {
    return (arg?: unknown) => {
      this.events.push([event, map(arg)]);
    };
  }

  ports(): SessionPorts {
    const c = (name: CalledPort) => this.call(name);
    const pipeline = c('runPipeline');
    const savings = c('recordSavings');
    return {
      window: { showChat: c('showChat'), hideChat: c('hideChat'), focusChat: c('focusChat') },
      publish: {
        broadcast: this.emit('app:state'),
        broadcastTranscript: this.emit('app:transcript'),
        broadcastProgress: this.emit('app:progress'),
        broadcastResult: this.emit('app:result'),
        broadcastError: this.emit('app:error'),
        showNotice: this.emit('app:notice', (message) => ({ message, action: null })),
        showView: this.emit('app:view', (view) => ({ view })),
        clearAttachments: c('clearAttachments'),
      },
      recording: {
        startAudio: c('startAudio'),
        stopAudio: c('stopAudio'),
        clearAudio: c('clearAudio'),
        startStt: c('startStt'),
        stopStt: c('stopStt'),
        runFinalPass: c('runFinalPass'),
      },
      model: {
        runPipeline: (input) => {
          this.inputs.push(input);
          return pipeline(input) as Promise<PipelineResult>;
        },
        startOllama: c('startOllama'),
        warmModel: c('warmModel'),
      },
      savings: {
        recordSavings: (tokensIn, tokensOut) => {
          this.savings.push([tokensIn, tokensOut]);
          return savings(tokensIn, tokensOut);
        },
      },
      log: (message) => this.logs.push(message),
    };
  }
}
