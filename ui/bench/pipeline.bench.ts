// Benchmark, not a test: the prompt pipeline's own time beyond the model's, for a
// 2,000-word transcript with three attachments, next to a bare fetch round trip to the
// model-server stand-in (which answers at once). Run: npm run bench:pipeline
import { afterAll, beforeAll, expect, test } from 'vitest';
import { Standin } from '../../tests/standin/server.mjs';
import type { ChatLike, ChatRequest } from '../src/pipeline/chatClient';
import { OllamaChatClient } from '../src/pipeline/chatClient';
import { PromptPipeline } from '../src/pipeline/pipeline';

const WORDS = (
  'so um we need to migrate the billing service from the old cluster to the new one before ' +
  'the 15 March deadline and uh the database has about 2,000 tables with 40 GB of data ' +
  'keep the downtime under 30 minutes and tell the finance team first hmm'
).split(' ');
const TRANSCRIPT = Array.from({ length: 2000 }, (_, i) => WORDS[i % WORDS.length]).join(' ');
const ATTACHMENTS = ['runbook.md', 'schema.sql', 'notes.docx'].map((name, i) => ({
  name,
  type: name.split('.')[1],
  preview: `Attachment ${i} `.concat('lorem ipsum dolor sit amet migration window rollback plan '.repeat(40)),
}));
const item = (text: string, evidence: string) => ({ evidence, text, repeats_task: false, turned_down: false });
const answer = (task: string) => JSON.stringify({
  task_type: 'planning',
  task,
  role: { value: 'Site reliability engineer', evidence: 'migrate the billing service' },
  context: [
    item('The database has about 2,000 tables', 'the database has about 2,000 tables'),
    item('40 GB of data', 'with 40 GB of data'),
    item('Moving from the old cluster to the new one', 'from the old cluster to the new one'),
  ],
  constraints: [
    item('Deadline 15 March', 'before the 15 March deadline'),
    item('Downtime under 30 minutes', 'keep the downtime under 30 minutes'),
    item('Tell the finance team first', 'tell the finance team first'),
    item('Downtime under 45 minutes', 'keep the downtime under 30 minutes'),
  ],
  output_format: item('A step-by-step plan', 'the billing service'),
  missing_info: ['Which database engine is it?'],
});
// A task in the user's words, and one that takes a word only the attachments have, which
// makes the task fall back to the whole cleaned text (the costly case).
const ANALYSIS = answer('Migrate the billing service to the new cluster.');
const FALLBACK = answer('Plan the migration window of the billing service.');
let analysisAnswer = ANALYSIS;

let cleanAnswer = '';
/** Answers at once, so what is timed is the pipeline's own work. */
const instant: ChatLike = {
  async chat(request: ChatRequest) {
    return request.messages.length === 2 ? cleanAnswer : analysisAnswer;
  },
};

let standin: Standin;
beforeAll(async () => {
  standin = await new Standin().start({ port: 0 });
});
afterAll(() => standin.stop());

async function timePerRun(runs: number, fn: () => Promise<unknown>): Promise<number> {
  for (let i = 0; i < Math.min(20, runs); i++) await fn(); // warm-up
  const start = performance.now();
  for (let i = 0; i < runs; i++) await fn();
  return (performance.now() - start) / runs;
}

test('pipeline overhead beyond model time', async () => {
  const first = await PromptPipeline({ transcript: TRANSCRIPT, attachments: ATTACHMENTS, llm: instant });
  cleanAnswer = JSON.stringify({ clean_text: first.stage0_text });
  const check = await PromptPipeline({ transcript: TRANSCRIPT, attachments: ATTACHMENTS, llm: instant });
  expect(check.degraded).toBe(false);

  const runInstant = () => PromptPipeline({ transcript: TRANSCRIPT, attachments: ATTACHMENTS, llm: instant });
  expect((await runInstant()).dropped.count).toBe(1);
  const own = await timePerRun(200, runInstant);
  analysisAnswer = FALLBACK;
  expect((await runInstant()).dropped.items[0].reason).toBe('from-attachment');
  const ownFallback = await timePerRun(200, runInstant);

  standin.configure({
    rules: [
      { kind: 'cleanup', respond: { content: cleanAnswer } },
      { kind: 'analysis', respond: { content: ANALYSIS } },
    ],
  });
  const llm = new OllamaChatClient({ model: 'bench', fetch: (u, i) => fetch(u, i), baseUrl: standin.url });
  const viaHttp = await timePerRun(100, () =>
    PromptPipeline({ transcript: TRANSCRIPT, attachments: ATTACHMENTS, llm }),
  );
  const roundTrip = await timePerRun(200, async () => {
    const response = await fetch(`${standin.url}/api/version`);
    await response.text();
  });
  standin.log.length = 0;

  const line = (label: string, ms: number) => `${label.padEnd(52)}${ms.toFixed(3).padStart(9)} ms`;
  console.log(
    [
      '',
      `transcript: ${TRANSCRIPT.split(' ').length} words, ${TRANSCRIPT.length} UTF-16 units; ${ATTACHMENTS.length} attachments`,
      line('pipeline, model answering in-process (own time)', own),
      line('  same, task falling back to the whole text', ownFallback),
      line('pipeline through the stand-in (2 HTTP requests)', viaHttp),
      line('bare fetch round trip to the stand-in', roundTrip),
      `ratio own time / bare round trip: ${(own / roundTrip).toFixed(2)}`,
      `ratio HTTP pipeline / bare round trip: ${(viaHttp / roundTrip).toFixed(2)}`,
      `goal: own time at most 20 ms per prompt (${Math.max(own, ownFallback) <= 20 ? 'met' : 'NOT met'})`,
    ].join('\n'),
  );
}, 120_000);
