// The whole pipeline over HTTP against the model-server stand-in, one fault at a time.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { StandinRule } from '../../../tests/standin/server.mjs';
import { Standin } from '../../../tests/standin/server.mjs';
import type { FetchLike } from './chatClient';
import type { PipelineInput, StageArgs } from './pipeline';
import { OllamaChatClient } from './chatClient';
import { LlmError } from './errors';
import { PromptPipeline, WARNINGS } from './pipeline';
import { ASK_LINE } from './render';
import { REPAIR_MESSAGE } from './repair';
import { failure } from './failure.testing';

const BODY_KEYS = ['model', 'messages', 'stream', 'think', 'options', 'keep_alive', 'format'];
const TRANSCRIPT = 'Um, write a short email to Dana, uh, about the 3 open invoices. Friendly tone.';
const STAGE0 = 'write a short email to Dana, about the 3 open invoices. Friendly tone.';
const CLEAN = 'Write a short email to Dana about the 3 open invoices. Friendly tone.';
const ANALYSIS = {
  task_type: 'writing',
  task: 'Write a short email to Dana about the open invoices.',
  role: null,
  context: [{ evidence: 'the 3 open invoices', text: 'There are 3 open invoices', repeats_task: false, turned_down: false }],
  constraints: [
    { evidence: 'Friendly tone', text: 'Friendly tone', repeats_task: false, turned_down: false },
    { evidence: 'short email', text: 'Under 50 words', repeats_task: false, turned_down: false },
  ],
  output_format: null,
  missing_info: [],
};
const PROMPT = [
  'Task: Write a short email to Dana about the open invoices.',
  'Context:',
  '- There are 3 open invoices',
  'Constraints:',
  '- Friendly tone',
].join('\n');

let standin: Standin;
const fetch: FetchLike = (url, init) => globalThis.fetch(url, init);

beforeAll(async () => {
  standin = await new Standin().start({ port: 0 });
});
afterAll(async () => {
  await standin.stop();
});
beforeEach(() => standin.reset());

function script(...rules: StandinRule[]): void {
  standin.configure({ rules });
}

const happyRules: StandinRule[] = [
  { kind: 'cleanup', quoted: STAGE0, respond: { content: { clean_text: CLEAN } } },
  { kind: 'analysis', quoted: CLEAN, respond: { content: ANALYSIS } },
];

function run(patch: Partial<PipelineInput> = {}) {
  const llm = new OllamaChatClient({ model: 'test-model:1b', fetch, baseUrl: standin.url });
  return PromptPipeline({ transcript: TRANSCRIPT, vocabulary: ['Dana'], llm, ...patch });
}

function chats() {
  return standin.log
    .filter((r) => r.path === '/api/chat')
    .map((r) => JSON.parse(r.body) as { messages: { role: string; content: string }[]; format?: unknown });
}

describe('pipeline against the stand-in', () => {
  it('makes the prompt with two requests of the right shape', async () => {
    script(...happyRules);
    const stages: StageArgs[] = [];
    const result = await run({ onStage: (...args) => stages.push(args) });
    expect(result).toMatchObject({ prompt: PROMPT, degraded: false, stage0_text: STAGE0, clean_text: CLEAN });
    expect(result.dropped.items).toEqual([{ field: 'constraints', text: 'Under 50 words', reason: 'invented-number' }]);
    expect(result.warnings).toEqual([WARNINGS.dropped(1)]);
    expect(stages.map(([stage]) => stage)).toEqual(['normalize', 'analyze', 'render']);
    expect(stages[0][1]).toEqual({ clean_text: CLEAN });

    const log = standin.log;
    expect(log.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /api/chat', 'POST /api/chat']);
    for (const r of log) expect(Object.keys(JSON.parse(r.body))).toEqual(BODY_KEYS);
    const [cleanup, analysis] = chats();
    expect(cleanup.messages).toHaveLength(2);
    expect(cleanup.messages[0].content).toContain('use these exact spellings when the speaker means them): Dana.');
    expect(analysis.messages).toHaveLength(18);
    expect((cleanup.format as { required: string[] }).required).toEqual(['clean_text']);
    expect((analysis.format as { required: string[] }).required[0]).toBe('task_type');
  });

  it('reads answers wrapped in thinking, fences and chatter', async () => {
    script(
      { kind: 'cleanup', respond: { content: { clean_text: CLEAN }, think: 'let me "think" {', fence: true } },
      { kind: 'analysis', respond: { content: ANALYSIS, before: 'Here you go:\n', after: '\nDone!' } },
    );
    expect((await run()).prompt).toBe(PROMPT);
  });

  it('falls back to "json" once when the schema is refused', async () => {
    script({ format: 'schema', times: 1, respond: { status: 400, body: { error: 'invalid format' } } }, ...happyRules);
    expect((await run()).prompt).toBe(PROMPT);
    const formats = chats().map((c) => (typeof c.format === 'string' ? c.format : 'schema'));
    expect(formats).toEqual(['schema', 'json', 'schema']);
    const [first, second] = standin.log.map((r) => JSON.parse(r.body) as Record<string, unknown>);
    expect({ ...first, format: 'json' }).toEqual(second);
  });

  it('repairs an unreadable answer once', async () => {
    script(
      { kind: 'cleanup', repair: false, respond: { content: 'Sure, I cleaned it.' } },
      ...happyRules,
    );
    expect((await run()).prompt).toBe(PROMPT);
    const [, repair] = chats();
    expect(repair.messages).toHaveLength(4);
    expect(repair.messages.slice(2)).toEqual([
      { role: 'assistant', content: 'Sure, I cleaned it.' },
      { role: 'user', content: REPAIR_MESSAGE },
    ]);
  });

  it('makes a minimal prompt from the stage-0 text when the cleanup stays unreadable', async () => {
    script({ kind: 'cleanup', respond: { content: '{"clean_text": ""}' } });
    const result = await run();
    expect(result).toMatchObject({ degraded: true, prompt: `${STAGE0}\n${ASK_LINE}`, analysis: null });
    expect(result.warnings).toEqual([WARNINGS.cleanupUnreadable]);
    expect(chats()).toHaveLength(2); // no analysis request
  });

  it('makes a minimal prompt from the cleaned text when the analysis stays unreadable', async () => {
    script(happyRules[0], { kind: 'analysis', respond: { content: 'no idea' } });
    const attachments = [{ name: 'invoices.pdf', type: 'PDF', preview: 'Invoice 17' }];
    const result = await run({ attachments });
    expect(result.degraded).toBe(true);
    expect(result.prompt).toBe(`Task: ${CLEAN}\nAttachments:\n- [Attached: invoices.pdf (PDF)]\n${ASK_LINE}`);
    expect(result.warnings).toEqual([WARNINGS.analysisUnreadable]);
    expect(chats().map((c) => c.messages.length)).toEqual([2, 18, 20]);
  });

  it('keeps the original wording when the cleanup grows too much', async () => {
    const padded = `${STAGE0} ${'and more '.repeat(10)}`;
    script({ kind: 'cleanup', respond: { content: { clean_text: padded } } });
    const result = await run();
    expect(result.clean_text).toBe(STAGE0);
    expect(result.warnings[0]).toBe(WARNINGS.grew);
    expect(chats()[1].messages[17].content).toContain(`"""\n${STAGE0}\n"""`);
  });

  type Fault = [string, StandinRule['respond'], string, number | undefined];
  const faults: Fault[] = [
    ['model not found', { notFound: true }, 'model "test-model:1b" not found, try pulling it first', 404],
    ['server error', { status: 500, body: '' }, 'Ollama answered HTTP 500', 500],
    ['error member', { error: 'model runner crashed' }, 'model runner crashed', undefined],
    ['no message content', { noContent: true }, "Ollama's answer had no message.", undefined],
  ];
  it.each(faults)('fails on %s without a degraded result', async (_name, respond, message, status) => {
    script({ respond });
    const error = await failure(run());
    expect(error).toBeInstanceOf(LlmError);
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect(chats()).toHaveLength(1);
  });

  it('fails with the reader error on a body that is not JSON', async () => {
    script({ respond: { raw: '<html>oops</html>' } });
    const error = await failure(run());
    expect(error).not.toBeInstanceOf(LlmError);
    expect(error.name).toBe('SyntaxError');
  });

  it.each([
    ['a dropped connection', async () => script({ respond: { hangUp: true } })],
    ['a refused connection', async () => standin.setRefusing(true)],
  ])('reports %s as unreachable', async (_name, arrange) => {
    await arrange();
    try {
      const error = await failure(run());
      expect(error).toBeInstanceOf(LlmError);
      expect(error.message).toMatch(/^Cannot reach Ollama: /);
      expect(error.status).toBeUndefined();
    } finally {
      await standin.setRefusing(false);
    }
  });

  it('ends with AbortError when cancelled during a slow answer', async () => {
    script({ respond: { delayMs: 120000 } });
    const controller = new AbortController();
    const pending = run({ signal: controller.signal });
    setTimeout(() => controller.abort(), 50);
    const error = await failure(pending);
    expect(error.name).toBe('AbortError');
  });

  it('refuses an empty transcript before any request', async () => {
    const error = await failure(run({ transcript: ' um, uh... hmm ' }));
    expect([error.name, error.message]).toEqual([
      'EmptyTranscriptError',
      'There is nothing to process: the transcript is empty.',
    ]);
    expect(standin.log).toHaveLength(0);
  });
});
