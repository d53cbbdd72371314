import { describe, expect, it } from 'vitest';
import type { FetchInit, FetchLike, FetchResponse } from './chatClient';
import { OllamaChatClient } from './chatClient';
import { LlmError, ParseError } from './errors';
import { parseAnalysisAnswer, parseCleanupAnswer, parseModelJson } from './parse';
import { REPAIR_MESSAGE, runWithRepair } from './repair';
import { cleanupSchema } from './schemas';
import { failure } from './failure.testing';

type Reply = { status: number; body: string } | Error;

function response(status: number, body: string): FetchResponse {
  return {
    status,
    ok: status >= 200 && status < 300,
    text: async () => body,
    json: async () => JSON.parse(body) as unknown,
  };
}

/** A fetch that answers from a list and records the requests. */
function scripted(...replies: Reply[]) {
  const requests: { url: string; init: FetchInit; body: Record<string, unknown> }[] = [];
  const fetch: FetchLike = async (url, init) => {
    requests.push({ url, init, body: JSON.parse(init.body) as Record<string, unknown> });
    const reply = replies.shift();
    if (reply === undefined) throw new Error('no more scripted replies');
    if (reply instanceof Error) throw reply;
    return response(reply.status, reply.body);
  };
  return { fetch, requests };
}

const answer = (content: string) => ({ status: 200, body: JSON.stringify({ message: { role: 'assistant', content } }) });
const messages = [{ role: 'user' as const, content: 'hi' }];

describe('OllamaChatClient.chat', () => {
  it('sends the body keys in order to the trimmed base address', async () => {
    const { fetch, requests } = scripted(answer('ok'));
    const client = new OllamaChatClient({ model: 'm:1b', fetch, baseUrl: 'http://127.0.0.1:9/' + '//' });
    expect(await client.chat({ messages, schema: cleanupSchema })).toBe('ok');
    expect(requests[0].url).toBe('http://127.0.0.1:9/api/chat');
    expect(requests[0].init.method).toBe('POST');
    expect(requests[0].init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(Object.keys(requests[0].body)).toEqual(['model', 'messages', 'stream', 'think', 'options', 'keep_alive', 'format']);
    expect(requests[0].body).toMatchObject({
      stream: false,
      think: false,
      options: { temperature: 0.1, num_ctx: 4096 },
      keep_alive: '10m',
      format: cleanupSchema,
    });
  });

  it('retries a refused schema once with "json", and only then', async () => {
    const { fetch, requests } = scripted({ status: 400, body: '{"error":"bad schema"}' }, answer('fine'));
    const client = new OllamaChatClient({ model: 'm', fetch });
    expect(await client.chat({ messages, schema: cleanupSchema })).toBe('fine');
    expect(requests).toHaveLength(2);
    const { format: first, ...rest1 } = requests[0].body;
    const { format: second, ...rest2 } = requests[1].body;
    expect(first).toEqual(cleanupSchema);
    expect(second).toBe('json');
    expect(rest2).toEqual(rest1);
  });

  it.each([
    ['schema then json refused', { schema: cleanupSchema }, [400, 400], 2, 'second', 400],
    ['no schema', {}, [400], 1, 'first', 400],
    ['json format', { schema: 'json' as const }, [400], 1, 'first', 400],
    ['500 is not retried', { schema: cleanupSchema }, [500], 1, 'first', 500],
  ])('400 handling: %s', async (_name, request, statuses, count, text, status) => {
    const bodies = ['{"error":"first"}', '{"error":"second"}'];
    const { fetch, requests } = scripted(...statuses.map((s, i) => ({ status: s, body: bodies[i] })));
    const error = await failure(new OllamaChatClient({ model: 'm', fetch }).chat({ messages, ...request }));
    expect(requests).toHaveLength(count);
    expect(error).toBeInstanceOf(LlmError);
    expect(error.message).toBe(text);
    expect(error.status).toBe(status);
  });

  it.each([
    ['404 with error text', { status: 404, body: '{"error":"model \\"m\\" not found"}' }, 'model "m" not found', 404],
    ['empty 500', { status: 500, body: '' }, 'Ollama answered HTTP 500', 500],
    ['plain text body', { status: 502, body: '  Bad gateway \n' }, 'Bad gateway', 502],
    ['2xx with error member', { status: 200, body: '{"error":"out of memory"}' }, 'out of memory', undefined],
    ['2xx without content', { status: 200, body: '{"message":{"role":"assistant"}}' }, "Ollama's answer had no message.", undefined],
    ['2xx with a number as content', { status: 200, body: '{"message":{"content":5}}' }, "Ollama's answer had no message.", undefined],
  ])('fails on %s', async (_name, reply, message, status) => {
    const error = await failure(new OllamaChatClient({ model: 'm', fetch: scripted(reply).fetch }).chat({ messages }));
    expect(error).toBeInstanceOf(LlmError);
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect('status' in error).toBe(status !== undefined);
  });

  it('a 2xx body that is not JSON fails with the reader error, not an LlmError', async () => {
    const client = new OllamaChatClient({ model: 'm', fetch: scripted({ status: 200, body: '<html>' }).fetch });
    const error = await failure(client.chat({ messages }));
    expect(error).not.toBeInstanceOf(LlmError);
    expect(error).toBeInstanceOf(SyntaxError);
  });

  it('turns a fetch failure into "Cannot reach Ollama", and passes an abort unchanged', async () => {
    const refused = new TypeError('fetch failed', { cause: new Error('connect ECONNREFUSED 127.0.0.1:11434') });
    let error = await failure(new OllamaChatClient({ model: 'm', fetch: scripted(refused).fetch }).chat({ messages }));
    expect(error).toBeInstanceOf(LlmError);
    expect(error.message).toBe('Cannot reach Ollama: fetch failed (connect ECONNREFUSED 127.0.0.1:11434)');
    expect(error.status).toBeUndefined();

    const abort = new DOMException('This operation was aborted', 'AbortError');
    error = await failure(new OllamaChatClient({ model: 'm', fetch: scripted(abort).fetch }).chat({ messages }));
    expect(error).toBe(abort);
  });
});

describe('parseModelJson', () => {
  it.each([
    ['plain', '{"a":1}', { a: 1 }],
    ['think then fence', '<THINK>\n{"no":1}\n</think>\n```json\n{"a":2}\n```', { a: 2 }],
    ['two think blocks', '<think>a</think>{"a":3}<think>{"b":4}</think>', { a: 3 }],
    ['fence without language', '```\n{"a":4}\n```', { a: 4 }],
    ['empty fence skipped', '``````JSON {"a":5}```', { a: 5 }],
    ['text around', 'Sure! Here it is: {"a":{"b":6}} Hope that helps.', { a: { b: 6 } }],
    ['unclosed think is kept', '<think>{"a":7}', { a: 7 }],
    ['unclosed fence', 'x ```json {"a":8}', { a: 8 }],
  ])('%s', (_name, text, value) => expect(parseModelJson(text)).toEqual(value));

  it.each([
    ['closing brace before opening', '} nothing {', 'no JSON object in the answer'],
    ['no object', 'just words', 'no JSON object in the answer'],
    ['only thinking', '<think>{"a":1}</think>', 'no JSON object in the answer'],
  ])('fails: %s', (_name, text, message) => {
    expect(() => parseModelJson(text)).toThrow(new ParseError(message));
  });

  it('copes with answers full of unclosed tags and fences', () => {
    expect(() => parseModelJson('<think>```'.repeat(200_000))).toThrow(new ParseError('no JSON object in the answer'));
  });

  it('reports invalid JSON with the reader message', () => {
    expect(() => parseModelJson('{"a": }')).toThrow(/^invalid JSON: /);
    expect(() => parseModelJson('{"a": }')).toThrow(ParseError);
  });
});

describe('answer readers', () => {
  it('cleanup answer is trimmed and must not be blank', () => {
    expect(parseCleanupAnswer('{"clean_text":"  Hi.  "}')).toEqual({ clean_text: 'Hi.' });
    for (const bad of ['{"clean_text":"  "}', '{"clean_text":3}', '{"text":"x"}']) {
      expect(() => parseCleanupAnswer(bad)).toThrow(new ParseError('clean_text is missing or empty'));
    }
  });

  it('analysis answer takes what it can', () => {
    const parsed = parseAnalysisAnswer(
      JSON.stringify({
        task_type: ' ',
        task: '  Do it. ',
        role: '  Chef ',
        context: 'not a list',
        constraints: [{ text: ' Keep ', evidence: 5, repeats_task: 'true', turned_down: true }, { text: 4 }, null, 'x'],
        output_format: { text: 'Table', evidence: 'a table', repeats_task: true },
        missing_info: ['Why?', 3, null, 'When?'],
      }),
    );
    expect(parsed).toEqual({
      task_type: 'other',
      task: 'Do it.',
      role: { value: 'Chef', evidence: '' },
      context: [],
      constraints: [{ text: ' Keep ', evidence: '', repeats_task: false, turned_down: true }],
      output_format: { text: 'Table', evidence: 'a table', repeats_task: true, turned_down: false },
      missing_info: ['Why?', 'When?'],
    });
  });

  it.each([
    [{ value: '  ', evidence: 'x' }, null],
    [{ value: ' Tutor ', evidence: 3 }, { value: 'Tutor', evidence: '' }],
    ['   ', null],
    [7, null],
  ])('role %j', (role, expected) => {
    expect(parseAnalysisAnswer(JSON.stringify({ task: 't', role })).role).toEqual(expected);
  });

  it.each([
    [' report ', { text: 'report', evidence: '', repeats_task: false, turned_down: false }],
    [{ text: ' ' }, null],
    [null, null],
  ])('output_format %j', (value, expected) => {
    expect(parseAnalysisAnswer(JSON.stringify({ task: 't', output_format: value })).output_format).toEqual(expected);
  });

  it('keeps an unknown task_type and needs a task', () => {
    expect(parseAnalysisAnswer('{"task":"t","task_type":" poetry "}').task_type).toBe('poetry');
    expect(() => parseAnalysisAnswer('{"task":"  "}')).toThrow(new ParseError('task is missing or empty'));
  });
});

describe('runWithRepair', () => {
  const client = (...replies: Reply[]) => {
    const s = scripted(...replies);
    return { ...s, client: new OllamaChatClient({ model: 'm', fetch: s.fetch }) };
  };

  it('asks again with the first answer and the repair message', async () => {
    const { client: c, requests } = client(answer('not json'), answer('{"clean_text":"Fixed"}'));
    const outcome = await runWithRepair(c, messages, cleanupSchema, parseCleanupAnswer);
    expect(outcome).toEqual({ ok: true, value: { clean_text: 'Fixed' } });
    expect(requests[1].body.messages).toEqual([
      ...messages,
      { role: 'assistant', content: 'not json' },
      { role: 'user', content: REPAIR_MESSAGE },
    ]);
    expect(requests[1].body.format).toEqual(cleanupSchema);
  });

  it('gives the second reader failure as the reason', async () => {
    const { client: c, requests } = client(answer('nothing'), answer('{"clean_text":""}'));
    expect(await runWithRepair(c, messages, cleanupSchema, parseCleanupAnswer)).toEqual({
      ok: false,
      reason: 'clean_text is missing or empty',
    });
    expect(requests).toHaveLength(2);
  });

  it('passes other failures up without a repair', async () => {
    const { client: c, requests } = client({ status: 500, body: '' });
    await expect(runWithRepair(c, messages, cleanupSchema, parseCleanupAnswer)).rejects.toThrow(LlmError);
    expect(requests).toHaveLength(1);
  });

  it('checks the signal before each call', async () => {
    const controller = new AbortController();
    controller.abort();
    const { client: c, requests } = client(answer('x'));
    const error = await failure(runWithRepair(c, messages, cleanupSchema, parseCleanupAnswer, controller.signal));
    expect([error.name, error.message]).toEqual(['AbortError', 'The operation was aborted.']);
    expect(requests).toHaveLength(0);

    const late = new AbortController();
    const fetch: FetchLike = async () => {
      late.abort();
      return response(200, JSON.stringify({ message: { content: 'unreadable' } }));
    };
    const second = await failure(
      runWithRepair(new OllamaChatClient({ model: 'm', fetch }), messages, cleanupSchema, parseCleanupAnswer, late.signal),
    );
    expect(second.name).toBe('AbortError');
  });
});
