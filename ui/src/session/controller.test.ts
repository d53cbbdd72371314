import { beforeEach, describe, expect, it } from 'vitest';
import { EmptyTranscriptError, LlmError } from '../pipeline/errors';
import type { SessionPipelineInput } from './ports';
import type { SessionState } from './model';
import { POLISH_FAILED, SessionController, STOP_STEP_TIMEOUT_MS, STOP_TOO_SLOW } from './controller';
import { FAILURE_MESSAGES } from './failures';
import { FakePorts, flush, ManualClock, pipelineResult } from './testPorts';

let fake: FakePorts;
let clock: ManualClock;
let c: SessionController;

beforeEach(() => {
  fake = new FakePorts();
  clock = new ManualClock();
  c = new SessionController(fake.ports(), { timers: clock });
});

const state = () => c.model().state;
const unreachable = () => new LlmError('Cannot reach Ollama: fetch failed');

/** Summons, records with one finished sentence and leaves the take recording. */
async function recordSentence(text = 'hello world') {
  c.dispatch({ type: 'SUMMON' });
  c.dispatch({ type: 'KEY_K' });
  await flush();
  c.handleSttFinal({ id: 0, text });
}

/** From a take with text to the processing state, waiting for the run to go as far as it can. */
async function stopAndProcess() {
  c.dispatch({ type: 'KEY_K' });
  await flush();
}

describe('one whole dictation', () => {
  it('goes from summon to a published result in the native order', async () => {
    fake.reply('runFinalPass', () => ({ text: 'Hello, world.', notice: null }));
    c.dispatch({ type: 'SUMMON' });
    expect(state()).toBe('idle');
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(state()).toBe('recording');
    c.handleSttPartial({ text: 'hello' });
    c.handleSttFinal({ id: 0, text: 'hello world' });
    expect(c.model().hasTranscript).toBe(true);
    await stopAndProcess();

    expect(state()).toBe('result');
    expect(fake.calls).toEqual([
      'showChat',
      'focusChat',
      'startAudio',
      'startStt',
      'stopAudio',
      'stopStt',
      'runFinalPass',
      'runPipeline',
      'recordSavings',
    ]);
    expect(fake.inputs[0].transcript).toBe('Hello, world.');
    // The first text changes the model too, so the unchanged state goes out again.
    expect(fake.named('app:state')).toEqual([
      { state: 'idle', editing: false },
      { state: 'recording', editing: false },
      { state: 'recording', editing: false },
      { state: 'processing', editing: false },
      { state: 'result', editing: false },
    ]);
    expect(fake.named('app:transcript').at(-1)).toEqual({ segments: [{ id: 1, text: 'Hello, world.' }], partial: '' });
    expect(fake.named('app:progress')).toEqual([
      { stage: 'transcribing', done: 0, total: 0 },
      { stage: 'cleaning', done: 0, total: 0 },
      { stage: 'analysing', done: 0, total: 0, clean: 'clean Hello, world.' },
      { stage: 'writing', done: 0, total: 0 },
      null,
    ]);
    const prompt = 'Task: Hello, world.';
    const tokensIn = Math.ceil('Hello, world.'.length / 4);
    const tokensOut = Math.ceil(prompt.length / 4);
    expect(fake.named('app:result')).toEqual([
      { id: 1, prompt, degraded: false, tokensIn, tokensOut, tokensSaved: 0, recent: [{ prompt, at: 0 }] },
    ]);
    expect(fake.savings).toEqual([[tokensIn, tokensOut]]);
    expect(fake.named('app:error')).toEqual([]);
  });

  it('passes final-pass progress only while processing', async () => {
    c.handleFinalProgress({ done: 1, total: 4 });
    const pass = fake.hold('runFinalPass');
    await recordSentence();
    await stopAndProcess();
    c.handleFinalProgress({ done: 2, total: 4 });
    c.handleFinalProgress({ done: '3', total: 4 });
    expect(fake.named('app:progress')).toEqual([
      { stage: 'transcribing', done: 0, total: 0 },
      { stage: 'transcribing', done: 2, total: 4 },
    ]);
    pass[0].resolve({ text: null, notice: null });
    await flush();
    expect(state()).toBe('result');
  });

  it('keeps the ten newest prompts and counts results across cleared sessions', async () => {
    for (let i = 1; i <= 11; i++) {
      c.dispatch({ type: 'SUMMON' });
      c.dispatch({ type: 'KEY_K' });
      await flush();
      c.handleSttFinal({ id: 0, text: `take ${i}` });
      await stopAndProcess();
      c.dispatch({ type: 'NEW_SESSION' });
    }
    const last = fake.named('app:result').filter((r) => r !== null).at(-1) as { id: number; recent: { prompt: string }[] };
    expect(last.id).toBe(11);
    expect(last.recent.map((r) => r.prompt)).toEqual(
      Array.from({ length: 10 }, (_, i) => `Task: take ${11 - i}`),
    );
  });

  it('records zero saved tokens when the prompt is longer, with both counts', async () => {
    await recordSentence('hi');
    await stopAndProcess();
    const result = fake.named('app:result')[0] as { tokensIn: number; tokensOut: number; tokensSaved: number };
    expect(result.tokensSaved).toBe(0);
    expect(fake.savings).toEqual([[result.tokensIn, result.tokensOut]]);
    expect(result.tokensOut).toBeGreaterThan(result.tokensIn);
  });

  it('starts a new take from a result by clearing the outcome and the text', async () => {
    await recordSentence();
    await stopAndProcess();
    fake.events = [];
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(state()).toBe('recording');
    expect(fake.named('app:result')).toEqual([null]);
    expect(fake.named('app:error')).toEqual([null]);
    expect(fake.named('app:transcript')).toEqual([{ segments: [], partial: '' }]);
    expect(fake.calls.slice(-4)).toEqual(['clearAttachments', 'clearAudio', 'startAudio', 'startStt']);
  });
});

describe('Escape', () => {
  type Case = [string, () => Promise<void>, SessionState, string[]];
  const cases: Case[] = [
    ['minimized stays', async () => {}, 'minimized', []],
    ['idle hides', async () => c.dispatch({ type: 'SUMMON' }), 'minimized', ['hideChat']],
    ['recording stops the take', () => recordSentence(), 'idle', ['stopAudio', 'stopStt']],
    [
      'result hides',
      async () => {
        await recordSentence();
        await stopAndProcess();
      },
      'minimized',
      ['hideChat'],
    ],
  ];
  it.each(cases)('%s', async (_, arrange, after, calls) => {
    await arrange();
    const before = fake.calls.length;
    c.dispatch({ type: 'KEY_ESC' });
    await flush();
    expect(state()).toBe(after);
    expect(fake.calls.slice(before)).toEqual(calls);
  });

  it('only ends editing while editing', async () => {
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'EDIT_START' });
    c.dispatch({ type: 'KEY_ESC' });
    expect(c.model()).toMatchObject({ state: 'idle', editing: false });
  });

  it('during the final pass: the pass finishes unapplied, the snapshot still goes out, no pipeline', async () => {
    const pass = fake.hold('runFinalPass');
    await recordSentence('live words');
    await stopAndProcess();
    c.dispatch({ type: 'KEY_ESC' });
    expect(state()).toBe('idle');
    expect(fake.named('app:progress').at(-1)).toBeNull();
    fake.events = [];
    pass[0].resolve({ text: 'Polished words.', notice: 'The recording was cut short.' });
    await flush();
    expect(c.transcript.text()).toBe('live words');
    expect(fake.named('app:transcript')).toEqual([{ segments: [{ id: 0, text: 'live words' }], partial: '' }]);
    expect(fake.notices()).toEqual(['The recording was cut short.']);
    expect(fake.calls).not.toContain('runPipeline');
    expect(fake.named('app:progress')).toEqual([]);
  });

  it('during cleaning: progress ends at once and the late answer or error is dropped', async () => {
    for (const settle of ['resolve', 'reject'] as const) {
      fake = new FakePorts();
      c = new SessionController(fake.ports(), { timers: clock });
      const runs = fake.hold('runPipeline');
      await recordSentence();
      await stopAndProcess();
      c.dispatch({ type: 'KEY_ESC' });
      expect(fake.named('app:progress').at(-1)).toBeNull();
      expect(fake.inputs[0].signal.aborted).toBe(true);
      fake.events = [];
      if (settle === 'resolve') runs[0].resolve(pipelineResult('late'));
      else runs[0].reject(new LlmError('boom', 500));
      await flush();
      expect(fake.events).toEqual([]);
      expect(state()).toBe('idle');
      expect(clock.pending()).toBe(0);
    }
  });

  it('from the tray while recording: two presses, the take stopped, then hidden', async () => {
    await recordSentence();
    c.toggleChat();
    await flush();
    expect(state()).toBe('minimized');
    expect(fake.calls.slice(-3)).toEqual(['hideChat', 'stopAudio', 'stopStt']);
    c.toggleChat();
    expect(state()).toBe('idle');
  });
});

describe('failures', () => {
  it.each([
    ['a microphone error record', { kind: 'no-device', message: 'No microphone was found.' }, 'No microphone was found.'],
    ['a sentence', 'The audio device is busy.', 'The audio device is busy.'],
    ['anything else', 42, 'Recording failed'],
  ])('audio_start rejecting with %s ends the take with its text', async (_, rejection, message) => {
    fake.reply('startAudio', () => Promise.reject(rejection));
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(state()).toBe('idle');
    expect(fake.notices()).toEqual([message]);
    expect(fake.calls).not.toContain('startStt');
    expect(fake.calls.slice(-2)).toEqual(['stopAudio', 'stopStt']);
  });

  it('stt_start rejecting ends the take with its sentence', async () => {
    fake.reply('startStt', () => Promise.reject('The speech model is not installed.'));
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(state()).toBe('idle');
    expect(fake.notices()).toEqual(['The speech model is not installed.']);
  });

  it('audio:error in any state becomes a failed recording', async () => {
    await recordSentence();
    c.handleAudioError({ kind: 'device-lost', message: 'The microphone was disconnected.' });
    await flush();
    expect(state()).toBe('idle');
    expect(fake.notices()).toEqual(['The microphone was disconnected.']);
    c.handleAudioError({ kind: 'other' });
    expect(fake.notices().at(-1)).toBe('Recording failed');
  });

  it('failed stops are logged and the run goes on', async () => {
    fake.reply('stopAudio', () => Promise.reject('audio stop broke'));
    fake.reply('stopStt', () => Promise.reject(new Error('stt stop broke')));
    await recordSentence();
    await stopAndProcess();
    expect(fake.logs).toEqual(['audio command failed: audio stop broke', 'audio command failed: stt stop broke']);
    expect(state()).toBe('result');
  });

  it('a failed final pass keeps the live text and says so', async () => {
    fake.reply('runFinalPass', () => Promise.reject('no model'));
    await recordSentence('live text');
    await stopAndProcess();
    expect(fake.notices()).toEqual([POLISH_FAILED]);
    expect(fake.inputs[0].transcript).toBe('live text');
    expect(state()).toBe('result');
  });

  it.each([
    ['HTTP 404', new LlmError('gone', 404), 'model-missing'],
    ['a not-found message', new LlmError('model "x" NOT FOUND, try pulling it first', 500), 'model-missing'],
    ['an empty transcript', new EmptyTranscriptError(), 'empty'],
    ['a server error', new LlmError('internal error', 500), 'failed'],
    ['a connect message with a status', new LlmError('could not connect to runner', 500), 'failed'],
    ['a plain error', new Error('No language model suits this computer.'), 'failed'],
  ] as const)('a pipeline failure from %s is reported as %s', async (_, failure, kind) => {
    fake.reply('runPipeline', () => Promise.reject(failure));
    await recordSentence();
    await stopAndProcess();
    const message = FAILURE_MESSAGES[kind];
    expect(state()).toBe('idle');
    expect(c.model().hasTranscript).toBe(true);
    expect(fake.named('app:error')).toEqual([{ kind, message }]);
    expect(fake.named('app:progress').at(-1)).toBeNull();
    expect(fake.notices()).toEqual([message]);
    expect(fake.logs).toEqual([`processing failed: ${kind}`]);
    expect(fake.calls).not.toContain('startOllama');

    fake.reply('runPipeline', () => Promise.resolve(pipelineResult('second time')));
    c.dispatch({ type: 'PROCESS_RETRY' });
    await flush();
    expect(state()).toBe('result');
    expect(fake.named('app:error').at(-1)).toBeNull();
  });

  it('a failed savings record is logged and the result stands', async () => {
    fake.reply('recordSavings', () => Promise.reject('disk full'));
    await recordSentence();
    await stopAndProcess();
    expect(state()).toBe('result');
    expect(fake.logs).toEqual(['savings history not saved: disk full']);
  });

  it('failed clears, attachment broadcasts and warm-ups are logged only; window calls are ignored', async () => {
    fake.reply('showChat', () => Promise.reject('no window'));
    fake.reply('clearAudio', () => Promise.reject('clear broke'));
    fake.reply('clearAttachments', () => {
      throw new Error('emit broke');
    });
    fake.reply('warmModel', () => Promise.reject({ message: 'warm broke' }));
    c.setSetupComplete(true);
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'NEW_SESSION' });
    await flush();
    expect(fake.logs.sort()).toEqual([
      'audio command failed: clear broke',
      'audio command failed: emit broke',
      'audio command failed: warm broke',
    ]);
    expect(state()).toBe('idle');
  });
});

describe('the time limit', () => {
  it.each([
    ['a request that fails with a connection error when cancelled', true],
    ['a step that ignores the cancellation', false],
  ])('ends %s as a timeout', async (_, watchesSignal) => {
    fake.reply('runPipeline', (input: SessionPipelineInput) =>
      watchesSignal
        ? new Promise((_, reject) =>
            input.signal.addEventListener('abort', () => reject(new LlmError('Cannot reach Ollama: connection refused'))),
          )
        : new Promise(() => undefined),
    );
    await recordSentence();
    await stopAndProcess();
    clock.advance(119_999);
    await flush();
    expect(state()).toBe('processing');
    clock.advance(1);
    await flush();
    expect(state()).toBe('idle');
    expect(fake.named('app:error')).toEqual([{ kind: 'timeout', message: FAILURE_MESSAGES.timeout }]);
    expect(fake.calls).not.toContain('startOllama');
  });

  it('covers the server start and the second attempt', async () => {
    let attempts = 0;
    fake.reply('runPipeline', () => (++attempts === 1 ? Promise.reject(unreachable()) : new Promise(() => undefined)));
    fake.reply('startOllama', () => {
      clock.advance(100_000);
      return null;
    });
    await recordSentence();
    await stopAndProcess();
    expect(attempts).toBe(2);
    clock.advance(20_000);
    await flush();
    expect(fake.named('app:error')).toEqual([{ kind: 'timeout', message: FAILURE_MESSAGES.timeout }]);
  });
});

describe('an unreachable server', () => {
  const cleaning = { stage: 'cleaning', done: 0, total: 0 };

  it('is started once and the pipeline runs again', async () => {
    let attempts = 0;
    fake.reply('runPipeline', (input: SessionPipelineInput) =>
      ++attempts === 1 ? Promise.reject(unreachable()) : Promise.resolve(pipelineResult(`made from ${input.transcript}`)),
    );
    await recordSentence();
    await stopAndProcess();
    expect(fake.logs).toEqual(['language model unreachable; trying to start Ollama once']);
    expect(fake.calls.filter((n) => n === 'runPipeline' || n === 'startOllama')).toEqual([
      'runPipeline',
      'startOllama',
      'runPipeline',
    ]);
    expect(fake.inputs[1]).toBe(fake.inputs[0]);
    expect(fake.named('app:progress').filter((p) => JSON.stringify(p) === JSON.stringify(cleaning))).toHaveLength(2);
    expect(state()).toBe('result');
    expect(fake.named('app:result')).toMatchObject([{ prompt: 'made from hello world' }]);
  });

  it('twice is reported as unreachable, with no third attempt', async () => {
    fake.reply('runPipeline', () => Promise.reject(unreachable()));
    await recordSentence();
    await stopAndProcess();
    expect(fake.calls.filter((n) => n === 'runPipeline')).toHaveLength(2);
    expect(fake.named('app:error')).toEqual([{ kind: 'unreachable', message: FAILURE_MESSAGES.unreachable }]);
  });

  it('whose start fails keeps the first failure', async () => {
    fake.reply('runPipeline', () => Promise.reject(unreachable()));
    fake.reply('startOllama', () => Promise.reject('Ollama is not installed.'));
    await recordSentence();
    await stopAndProcess();
    expect(fake.calls.filter((n) => n === 'runPipeline')).toHaveLength(1);
    expect(fake.named('app:error')).toEqual([{ kind: 'unreachable', message: FAILURE_MESSAGES.unreachable }]);
  });
});

describe('stale runs', () => {
  it('publish nothing, and never reset a newer run\'s cancellation', async () => {
    const runs = fake.hold('runPipeline');
    await recordSentence();
    await stopAndProcess();
    c.dispatch({ type: 'KEY_ESC' });
    c.dispatch({ type: 'PROCESS_RETRY' });
    await flush();
    expect(runs).toHaveLength(2);
    runs[0].resolve(pipelineResult('from the first run'));
    await flush();
    expect(fake.named('app:result')).toEqual([]);
    expect(state()).toBe('processing');
    c.dispatch({ type: 'KEY_ESC' });
    expect(fake.inputs[1].signal.aborted).toBe(true);
  });

  it('the newer run publishes its own result only', async () => {
    const runs = fake.hold('runPipeline');
    await recordSentence();
    await stopAndProcess();
    c.dispatch({ type: 'KEY_ESC' });
    c.dispatch({ type: 'PROCESS_RETRY' });
    await flush();
    runs[1].resolve(pipelineResult('second'));
    runs[0].resolve(pipelineResult('first'));
    await flush();
    expect(fake.named('app:result')).toMatchObject([{ id: 1, prompt: 'second' }]);
  });

  it('a processing run waits for every stop asked before it', async () => {
    const stops = fake.hold('stopStt');
    await recordSentence();
    await stopAndProcess();
    expect(fake.calls).not.toContain('runFinalPass');
    stops[0].resolve(null);
    await flush();
    expect(fake.calls).toContain('runFinalPass');
  });
});

describe('stopping a take that is still starting', () => {
  it('never starts the recognizer after a quick second K', async () => {
    const audio = fake.hold('startAudio');
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(state()).toBe('idle');
    expect(fake.notices()).toEqual(['Nothing heard']);
    expect(fake.calls).not.toContain('stopAudio');
    audio[0].resolve(null);
    await flush();
    expect(fake.calls.slice(2)).toEqual(['startAudio', 'stopAudio', 'stopStt']);
  });

  it('stops the recognizer only after its start finished', async () => {
    const stt = fake.hold('startStt');
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    c.handleSttPartial({ text: 'quick' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(fake.calls).not.toContain('stopAudio');
    stt[0].resolve(null);
    await flush();
    expect(fake.calls.slice(2, 6)).toEqual(['startAudio', 'startStt', 'stopAudio', 'stopStt']);
    expect(state()).toBe('result');
  });

  it('starts nothing when the stop comes before the microphone was asked', async () => {
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(fake.calls.slice(2)).toEqual(['stopAudio', 'stopStt']);
  });

  it('starts the next take only after the previous take was stopped', async () => {
    const audio = fake.hold('startAudio');
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    c.dispatch({ type: 'KEY_K' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(fake.calls.slice(2)).toEqual(['startAudio']);
    audio[0].resolve(null);
    await flush();
    audio[1].resolve(null);
    await flush();
    expect(fake.calls.slice(2)).toEqual(['startAudio', 'stopAudio', 'stopStt', 'startAudio', 'startStt']);
    expect(state()).toBe('recording');
  });

  it('a start that fails after a newer take began does not fail the newer take', async () => {
    const audio = fake.hold('startAudio');
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    c.dispatch({ type: 'KEY_K' });
    c.dispatch({ type: 'KEY_K' });
    await flush();
    audio[0].reject({ kind: 'other', message: 'first start failed' });
    await flush();
    expect(state()).toBe('recording');
    expect(fake.logs).toEqual(['audio command failed: first start failed']);
  });
});

describe('a take started while the previous one is still stopping', () => {
  it('keeps the previous take\'s last sentence and the new take\'s first', async () => {
    const stops = fake.hold('stopStt');
    await recordSentence('first sentence');
    c.dispatch({ type: 'KEY_ESC' });
    await flush();
    c.dispatch({ type: 'KEY_K' });
    await flush();
    expect(fake.calls.filter((n) => n === 'startAudio')).toHaveLength(1);
    c.handleSttFinal({ id: 1, text: 'second sentence' });
    stops[0].resolve(null);
    await flush();
    c.handleSttFinal({ id: 0, text: 'new take' });
    c.handleSttFinal({ id: 1, text: 'goes on' });
    expect(c.transcript.text()).toBe('first sentence second sentence new take goes on');
    expect(fake.calls.slice(-2)).toEqual(['startAudio', 'startStt']);
  });
});

describe('a stop that never finishes', () => {
  it('holds the session in processing only up to the stop limit per step', async () => {
    fake.hold('stopAudio');
    fake.hold('stopStt');
    await recordSentence();
    await stopAndProcess();
    expect(state()).toBe('processing');
    clock.advance(STOP_STEP_TIMEOUT_MS);
    await flush();
    expect(fake.logs).toEqual([`audio command failed: ${STOP_TOO_SLOW}`]);
    expect(fake.calls).toContain('stopStt');
    expect(fake.calls).not.toContain('runFinalPass');
    clock.advance(STOP_STEP_TIMEOUT_MS);
    await flush();
    expect(state()).toBe('result');
  });
});

describe('recognizer text', () => {
  it('that arrives after the final pass replaced the take is not added again', async () => {
    const stops = fake.hold('stopStt');
    fake.reply('runFinalPass', () => ({ text: 'Hello world.', notice: null }));
    await recordSentence('hello world');
    await stopAndProcess();
    clock.advance(STOP_STEP_TIMEOUT_MS);
    await flush();
    expect(state()).toBe('result');
    fake.events = [];
    c.handleSttFinal({ id: 1, text: 'late sentence' });
    c.handleSttPartial({ text: 'late partial' });
    stops[0].resolve(null);
    await flush();
    expect(c.transcript.text()).toBe('Hello world.');
    expect(fake.events).toEqual([]);

    c.dispatch({ type: 'KEY_K' });
    await flush();
    c.handleSttFinal({ id: 0, text: 'next take' });
    expect(c.transcript.text()).toBe('next take');
  });

  it('is applied in every state while the take is live, and malformed payloads are ignored', async () => {
    c.handleSttFinal({ id: 0, text: 'before summon' });
    c.handleSttFinal({ id: '1', text: 'bad id' });
    c.handleSttPartial({ text: 3 });
    c.handleSttPartial(null);
    expect(c.transcript.text()).toBe('before summon');
    expect(c.model().hasTranscript).toBe(true);
  });
});

describe('setup and the tray', () => {
  it('a summon while setup is incomplete opens the setup view', () => {
    c.setSetupComplete(false);
    c.dispatch({ type: 'SUMMON' });
    expect(state()).toBe('setup');
    expect(fake.calls).toEqual(['showChat', 'focusChat']);
  });

  it('warms the model when setup completes, and setup start marks it incomplete', async () => {
    c.setSetupComplete(true);
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'SETUP_START' });
    c.dispatch({ type: 'SETUP_DONE' });
    await flush();
    expect(fake.calls.filter((n) => n === 'warmModel')).toHaveLength(2);
    c.dispatch({ type: 'KEY_ESC' });
    c.dispatch({ type: 'SETUP_START' });
    c.dispatch({ type: 'KEY_ESC' });
    c.dispatch({ type: 'SUMMON' });
    expect(state()).toBe('setup');
  });

  it('About summons the chat and asks for the about view', () => {
    c.openAbout();
    expect(state()).toBe('idle');
    expect(fake.named('app:view')).toEqual([{ view: 'about' }]);
  });

  it('tells listeners of each new model until they leave', () => {
    const seen: string[] = [];
    const off = c.subscribe((m) => seen.push(m.state));
    c.dispatch({ type: 'SUMMON' });
    c.dispatch({ type: 'SUMMON' });
    off();
    c.dispatch({ type: 'KEY_ESC' });
    expect(seen).toEqual(['idle']);
  });
});

describe('the chat window\'s actions', () => {
  it('SYNC re-emits state, transcript, result and error in that order, nulls included', () => {
    c.handleAppEvent({ type: 'SYNC' });
    expect(fake.events).toEqual([
      ['app:state', { state: 'minimized', editing: false }],
      ['app:transcript', { segments: [], partial: '' }],
      ['app:result', null],
      ['app:error', null],
    ]);
  });

  it('ATTACHMENTS_SET reaches the next run sanitized, and a new session empties it', async () => {
    const items = [
      ...Array.from({ length: 11 }, (_, i) => ({ name: `f${i}.txt`, type: 'txt', preview: 'x' })),
      { name: 'late.md', type: 'md' },
    ];
    items[1] = { name: 'bad', type: 7 } as never;
    c.handleAppEvent({ type: 'ATTACHMENTS_SET', items });
    await recordSentence();
    await stopAndProcess();
    expect(fake.inputs[0].attachments.map((a) => a.name)).toEqual(
      ['f0.txt', 'f2.txt', 'f3.txt', 'f4.txt', 'f5.txt', 'f6.txt', 'f7.txt', 'f8.txt', 'f9.txt'],
    );
    c.dispatch({ type: 'NEW_SESSION' });
    c.handleSttFinal({ id: 0, text: 'again' });
    c.dispatch({ type: 'PROCESS_RETRY' });
    await flush();
    expect(fake.inputs[1].attachments).toEqual([]);
  });

  it('edits the text only while editing in idle or result', async () => {
    await recordSentence('first words');
    await stopAndProcess();
    c.handleAppEvent({ type: 'TRANSCRIPT_SET_TEXT', text: 'changed' });
    expect(c.transcript.text()).toBe('first words');
    c.handleAppEvent({ type: 'EDIT_START' });
    fake.events = [];
    fake.calls = [];
    c.handleAppEvent({ type: 'TRANSCRIPT_SET_TEXT', text: 'changed words' });
    await flush();
    expect(c.transcript.text()).toBe('changed words');
    expect(fake.calls).toEqual(['clearAudio']);
    expect(fake.named('app:transcript')).toHaveLength(1);
    c.handleAppEvent({ type: 'TRANSCRIPT_REPLACE_WORD', segmentId: c.transcript.segments[0].id, wordIndex: 1, text: 'lines' });
    c.handleAppEvent({ type: 'TRANSCRIPT_REPLACE_WORD', segmentId: '0', wordIndex: 0, text: 'x' });
    expect(c.transcript.text()).toBe('changed lines');
    c.handleAppEvent({ type: 'TRANSCRIPT_SET_TEXT', text: '' });
    expect(c.model().hasTranscript).toBe(false);
  });

  it('session actions pass through; unknown ones are logged redacted; malformed ones ignored', () => {
    c.handleAppEvent({ type: 'SUMMON' });
    expect(state()).toBe('idle');
    c.handleAppEvent({ type: 'SHOUT', text: 'my secret words', note: 'n'.repeat(100) });
    c.handleAppEvent('SUMMON');
    c.handleAppEvent({ type: 7 });
    c.handleAppEvent(null);
    expect(fake.logs).toEqual([
      'ignored unknown app:event {"type":"SHOUT","text":"[redacted]","note":"[text of 100 characters]"}',
    ]);
  });
});

