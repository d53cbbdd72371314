// The controller on its real ports: native commands through a fake host, the language
// model over HTTP against the model-server stand-in.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Standin } from '../../../tests/standin/server.mjs';
import type { HostEvent } from '../host';
import type { FetchLike } from '../pipeline/chatClient';
import { DEFAULT_BASE_URL } from '../pipeline/chatClient';
import { SessionController } from './controller';
import { FAILURE_MESSAGES } from './failures';
import { chooseModelTag, hostSessionPorts, LOG_PREFIX } from './hostPorts';
import { startSessionController } from './start';
import { flush } from './testPorts';

const TAG = 'test-model:1b';
type Answer = (args: Record<string, unknown>) => unknown;

/** The parts of the host the controller uses: commands answered from a table, events recorded. */
class FakeHost {
  invoked: [string, Record<string, unknown>][] = [];
  emitted: [string, unknown][] = [];
  listeners = new Map<string, (e: HostEvent<unknown>) => void>();
  answers: Record<string, Answer> = {
    select_model_tier: () => ({ result: 'tier', llm_tag: TAG }),
    get_vocabulary: () => ['Dana'],
    final_pass_run: () => ({ text: null, notice: null }),
    ollama_status: () => ({ state: 'running' }),
    take_launch_summon: () => false,
  };

  constructor(readonly fetch: FetchLike) {}

  invoke = <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    this.invoked.push([command, args]);
    const answer = this.answers[command];
    return Promise.resolve().then(() => (answer ? answer(args) : null) as T);
  };

  emit = (event: string, payload: unknown = null): Promise<void> => {
    this.emitted.push([event, payload]);
    return Promise.resolve();
  };

  listen = <T,>(event: string, cb: (e: HostEvent<T>) => void): Promise<() => void> => {
    this.listeners.set(event, cb as (e: HostEvent<unknown>) => void);
    return Promise.resolve(() => {
      this.listeners.delete(event);
    });
  };

  send(event: string, payload: unknown = null): void {
    this.listeners.get(event)?.({ event, payload });
  }

  commands(): string[] {
    return this.invoked.map(([c]) => c);
  }

  events(name: string): unknown[] {
    return this.emitted.filter(([e]) => e === name).map(([, p]) => p);
  }
}

let standin: Standin;
let h: FakeHost;
let logs: string[];
let sent: Promise<unknown>[]; // every request the ports made, until its answer

beforeAll(async () => {
  standin = await new Standin().start({ port: 0, controlPort: 0 });
});
afterAll(async () => {
  await standin.stop();
});
beforeEach(async () => {
  standin.reset();
  await standin.setRefusing(false);
  // The app always talks to the default address; here it leads to the stand-in.
  sent = [];
  h = new FakeHost((url, init) => {
    const answer = globalThis.fetch(url.replace(DEFAULT_BASE_URL, standin.url), init);
    sent.push(answer);
    return answer;
  });
  logs = [];
});

function controller(): SessionController {
  return new SessionController(hostSessionPorts(h, { log: (m) => logs.push(m) }));
}

/** Summon, one spoken sentence, stop, and wait for the run to end. */
async function dictate(c: SessionController, sentence = 'write a short note to Dana about lunch') {
  c.dispatch({ type: 'SUMMON' });
  c.dispatch({ type: 'KEY_K' });
  await flush();
  c.handleSttFinal({ id: 0, text: sentence });
  c.dispatch({ type: 'KEY_K' });
  // The run waits on real HTTP, which takes its time on a busy machine: wait for the state.
  if (c.model().state !== 'processing') return;
  await new Promise<void>((resolve) => {
    const off = c.subscribe((m) => {
      if (m.state === 'processing') return;
      off();
      resolve();
    });
  });
}

describe('the real ports', () => {
  it('carry a dictation through the native commands and the server to a recorded result', async () => {
    const c = controller();
    await dictate(c);
    expect(c.model().state).toBe('result');
    expect(h.commands()).toEqual([
      'show_chat',
      'focus_chat',
      'audio_start',
      'stt_start',
      'audio_stop',
      'stt_stop',
      'final_pass_run',
      'select_model_tier',
      'get_vocabulary',
      'savings_record',
    ]);
    const [result] = h.events('app:result') as { prompt: string; tokensIn: number; tokensOut: number }[];
    expect(result.prompt).toContain('Dana about lunch');
    expect(h.invoked.at(-1)).toEqual(['savings_record', { tokensIn: result.tokensIn, tokensOut: result.tokensOut }]);
    const chats = standin.log.filter((r) => r.path === '/api/chat').map((r) => JSON.parse(r.body));
    expect(chats).toHaveLength(2);
    expect(chats.every((b) => b.model === TAG && b.keep_alive === '10m')).toBe(true);
    expect(JSON.stringify(chats[0].messages)).toContain('Dana');
    expect(h.events('app:notice')).toEqual([]);
  });

  it('start the server once when it is unreachable and then succeed', async () => {
    await standin.setRefusing(true);
    h.answers.ollama_start = async () => {
      await standin.setRefusing(false);
      return { state: 'running' };
    };
    const c = controller();
    await dictate(c);
    expect(c.model().state).toBe('result');
    expect(h.commands().filter((n) => n === 'ollama_start')).toHaveLength(1);
    expect(logs).toEqual(['language model unreachable; trying to start Ollama once']);
  });

  it.each([
    ['a missing model', { notFound: true }, 'model-missing'],
    ['a server failure', { status: 500, body: { error: 'out of memory' } }, 'failed'],
  ] as const)('report %s', async (_, respond, kind) => {
    standin.configure({ rules: [{ respond }] });
    const c = controller();
    await dictate(c);
    expect(c.model().state).toBe('idle');
    expect(h.events('app:error')).toEqual([{ kind, message: FAILURE_MESSAGES[kind] }]);
    expect(h.events('app:notice')).toEqual([{ message: FAILURE_MESSAGES[kind], action: null }]);
  });

  it('report a refused tier as failed without asking the server', async () => {
    h.answers.select_model_tier = () => ({ result: 'unsupported', reason: 'This computer has 2.0 GB of memory.' });
    const c = controller();
    await dictate(c);
    expect(h.events('app:error')).toEqual([{ kind: 'failed', message: FAILURE_MESSAGES.failed }]);
    expect(standin.log).toEqual([]);
    await expect(chooseModelTag(h.invoke)).rejects.toThrow('This computer has 2.0 GB of memory.');
  });

  it('read a failed vocabulary as an empty list', async () => {
    h.answers.get_vocabulary = () => Promise.reject('The word list could not be read.');
    const c = controller();
    await dictate(c);
    expect(c.model().state).toBe('result');
  });

  it.each([
    ['running', 1],
    ['installed', 0],
  ])('warm the model only when the server is %s', async (state, requests) => {
    h.answers.ollama_status = () => ({ state });
    controller().setSetupComplete(true);
    await flush(); // the status and the warm-up are asked without any I/O in between
    await Promise.allSettled(sent);
    expect(standin.log.map((r) => [r.method, r.path, r.body])).toEqual(
      requests ? [['POST', '/api/generate', JSON.stringify({ model: TAG, keep_alive: '10m' })]] : [],
    );
  });

  it('log with the controller prefix', async () => {
    const lines: unknown[][] = [];
    const info = console.info;
    console.info = (...args: unknown[]) => lines.push(args);
    try {
      new SessionController(hostSessionPorts(h)).handleAppEvent({ type: 'NOPE' });
    } finally {
      console.info = info;
    }
    expect(lines).toEqual([[`${LOG_PREFIX}ignored unknown app:event {"type":"NOPE"}`]]);
  });
});

describe('startSessionController', () => {
  it('routes the native events and takes the launch summon after every listener is up', async () => {
    h.answers.take_launch_summon = () => {
      expect(h.listeners.size).toBe(8);
      return true;
    };
    const running = startSessionController(h);
    await running.ready;
    expect(running.controller.model().state).toBe('idle');
    expect(h.commands()).toEqual(['take_launch_summon', 'show_chat', 'focus_chat']);

    h.send('app:event', { type: 'KEY_K' });
    await flush();
    h.send('stt:partial', { text: 'hello' });
    expect(running.controller.model()).toMatchObject({ state: 'recording', hasTranscript: true });
    h.send('audio:error', { kind: 'device-lost', message: 'The microphone was disconnected.' });
    expect(running.controller.model().state).toBe('idle');
    h.send('tray:about');
    expect(h.events('app:view')).toEqual([{ view: 'about' }]);
    h.send('tray:toggle');
    expect(running.controller.model().state).toBe('minimized');
    h.send('hotkey:summon');
    expect(running.controller.model().state).toBe('idle');

    running.stop();
    expect(h.listeners.size).toBe(0);
  });

  it('leaves the session minimized when there was no launch summon or it failed', async () => {
    h.answers.take_launch_summon = () => Promise.reject('no');
    const running = startSessionController(h);
    await running.ready;
    expect(running.controller.model().state).toBe('minimized');
  });
});
