// Benchmark, not a test: the session controller's own time from the last K tap to the
// result being published, on its real ports, with the native commands answered at once
// (recognisers included) and the model-server stand-in answering at once over HTTP.
// Run: npm run bench:controller
import { afterAll, beforeAll, expect, test } from 'vitest';
import { Standin } from '../../tests/standin/server.mjs';
import type { FetchLike, FetchResponse } from '../src/pipeline/chatClient';
import { DEFAULT_BASE_URL } from '../src/pipeline/chatClient';
import { SessionController } from '../src/session/controller';
import { hostSessionPorts } from '../src/session/hostPorts';
import type { SessionHost } from '../src/session/hostPorts';

const SENTENCE =
  'so um I need an email to the finance team about the billing migration it has to go out before ' +
  'Friday and keep it short and friendly and mention the 30 minute downtime window uh thanks';
const FINAL_PASS_TEXT = 'So I need an email to the finance team about the billing migration. It has to go out ' +
  'before Friday; keep it short and friendly and mention the 30-minute downtime window. Thanks.';

const RUNS = 300;
const WARM_UP = 30;

let standin: Standin;
beforeAll(async () => {
  standin = await new Standin().start({ port: 0 });
});
afterAll(() => standin.stop());

/** Time spent waiting on the outside during one dictation, by kind. */
const spent = { native: 0, server: 0 };
let published: (() => void) | null = null;

async function timed<T>(kind: keyof typeof spent, fn: () => Promise<T>): Promise<T> {
  const start = performance.now();
  try {
    return await fn();
  } finally {
    spent[kind] += performance.now() - start;
  }
}

/** The request and the whole answer body count as the server's time. */
const fetchViaStandin: FetchLike = (url, init) =>
  timed('server', async () => {
    const response = await fetch(url.replace(DEFAULT_BASE_URL, standin.url), init);
    const body = await response.text();
    const answer: FetchResponse = {
      status: response.status,
      ok: response.ok,
      text: async () => body,
      json: async () => JSON.parse(body),
    };
    return answer;
  });

const ANSWERS: Record<string, unknown> = {
  select_model_tier: { result: 'tier', llm_tag: 'bench:1b' },
  get_vocabulary: ['Friday'],
  final_pass_run: { text: FINAL_PASS_TEXT, notice: null },
};

const host: SessionHost = {
  invoke: <T,>(command: string) => timed('native', async () => (ANSWERS[command] ?? null) as T),
  emit: async (event: string) => {
    if (event === 'app:result') published?.();
  },
  fetch: fetchViaStandin,
};

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

async function oneDictation(): Promise<{ total: number; native: number; server: number }> {
  const c = new SessionController(hostSessionPorts(host, { log: () => undefined }));
  c.dispatch({ type: 'SUMMON' });
  c.dispatch({ type: 'KEY_K' });
  await c.whenSettled();
  c.handleSttFinal({ id: 0, text: SENTENCE });
  await new Promise<void>((resolve) => setImmediate(resolve));
  standin.log.length = 0;
  spent.native = 0;
  spent.server = 0;
  const done = new Promise<void>((resolve) => (published = resolve));
  const start = performance.now();
  c.dispatch({ type: 'KEY_K' });
  await done;
  const total = performance.now() - start;
  expect(c.model().state).toBe('result');
  return { total, native: spent.native, server: spent.server };
}

test('controller overhead from the last K to the published result', async () => {
  for (let i = 0; i < WARM_UP; i++) await oneDictation();
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await oneDictation());
  const own = runs.map((r) => r.total - r.native - r.server);
  const line = (label: string, values: number[]) =>
    `${label.padEnd(44)}${median(values).toFixed(3).padStart(9)} ms median${percentile(values, 0.95)
      .toFixed(3)
      .padStart(10)} ms p95`;
  console.log(
    [
      '',
      `${RUNS} dictations of ${SENTENCE.split(' ').length} words; stand-in answering at once on 127.0.0.1`,
      line('total, last K to app:result', runs.map((r) => r.total)),
      line('  native commands (stops, final pass, tier...)', runs.map((r) => r.native)),
      line('  model server (2 chat requests over HTTP)', runs.map((r) => r.server)),
      line('  app overhead (total minus the two above)', own),
      `goal: app overhead at most 150 ms (${percentile(own, 0.95) <= 150 ? 'met' : 'NOT met'} at p95)`,
    ].join('\n'),
  );
}, 120_000);
