import { describe, expect, it } from 'vitest';
import type { ChatLike, ChatRequest } from './chatClient';
import type { StageArgs } from './pipeline';
import { PromptPipeline, WARNINGS } from './pipeline';
import { ASK_LINE } from './render';

/** A model that answers from a function of the request, recording every request. */
function model(answer: (request: ChatRequest, index: number) => string | Promise<string>) {
  const requests: ChatRequest[] = [];
  const llm: ChatLike = {
    async chat(request) {
      requests.push(request);
      return answer(request, requests.length - 1);
    },
  };
  return { llm, requests };
}

const isCleanup = (r: ChatRequest) => r.messages.length === 2;
const analysisOf = (task: string) =>
  JSON.stringify({ task_type: 'other', task, role: null, context: [], constraints: [], output_format: null, missing_info: [] });

describe('growth guard', () => {
  const stage0 = 'a'.repeat(100);
  it.each([
    [160, false],
    [161, true],
  ])('a cleaned text of %d characters for 100 grows too much: %s', async (length, grew) => {
    const clean = 'b'.repeat(length);
    const { llm, requests } = model((r) => (isCleanup(r) ? JSON.stringify({ clean_text: clean }) : analysisOf('Do it')));
    const result = await PromptPipeline({ transcript: stage0, llm });
    expect(result.clean_text).toBe(grew ? stage0 : clean);
    expect(result.warnings).toEqual(grew ? [WARNINGS.grew] : []);
    expect(requests[1].messages[17].content).toContain(grew ? stage0 : clean);
  });

  it('counts UTF-16 code units', async () => {
    const { llm } = model((r) => (isCleanup(r) ? JSON.stringify({ clean_text: '😀'.repeat(48) }) : analysisOf('Do it')));
    const result = await PromptPipeline({ transcript: 'x'.repeat(50), llm }); // 96 > 50 * 1.3 + 30
    expect(result.warnings).toEqual([WARNINGS.grew]);
  });
});

describe('stages and checkpoints', () => {
  it('reports the stages in order with their data', async () => {
    const { llm } = model((r) => (isCleanup(r) ? '{"clean_text":"Fix the build."}' : analysisOf('Fix the build')));
    const stages: StageArgs[] = [];
    const result = await PromptPipeline({ transcript: 'uh fix the build', llm, onStage: (...a) => stages.push(a) });
    expect(stages).toEqual([
      ['normalize', { clean_text: 'Fix the build.' }],
      ['analyze', { analysis: result.analysis, dropped: { count: 0, items: [] } }],
      ['render', { prompt: 'Fix the build' }],
    ]);
    expect(result).toMatchObject({ degraded: false, stage0_text: 'fix the build', prompt: 'Fix the build' });
  });

  it('a degraded run reports only the render stage', async () => {
    const { llm, requests } = model(() => 'not json');
    const stages: string[] = [];
    const result = await PromptPipeline({ transcript: 'fix it', llm, onStage: (...[stage]: StageArgs) => stages.push(stage) });
    expect(stages).toEqual(['render']);
    expect(result).toEqual({
      prompt: `fix it\n${ASK_LINE}`,
      degraded: true,
      stage0_text: 'fix it',
      clean_text: 'fix it',
      analysis: null,
      dropped: { count: 0, items: [] },
      warnings: [WARNINGS.cleanupUnreadable],
    });
    expect(requests).toHaveLength(2);
  });

  it.each([
    ['before the cleanup', 'start', 0],
    ['after the cleanup', 'normalize', 1],
    ['after the analysis', 'analyze', 2],
  ])('cancellation %s ends with AbortError', async (_name, when, calls) => {
    const controller = new AbortController();
    if (when === 'start') controller.abort();
    const { llm, requests } = model((r) => (isCleanup(r) ? '{"clean_text":"Go."}' : analysisOf('Go')));
    const onStage = (...[stage]: StageArgs) => {
      if (stage === when) controller.abort();
    };
    await expect(PromptPipeline({ transcript: 'go', llm, signal: controller.signal, onStage })).rejects.toMatchObject({
      name: 'AbortError',
      message: 'The operation was aborted.',
    });
    expect(requests).toHaveLength(calls);
  });

  it('passes the request signal and only non-empty previews to the evidence check', async () => {
    const controller = new AbortController();
    const { llm, requests } = model((r) =>
      isCleanup(r) ? '{"clean_text":"Summarise the notes."}' : analysisOf('Summarise the quarterly notes'),
    );
    const result = await PromptPipeline({
      transcript: 'summarise the notes',
      attachments: [
        { name: 'a.txt', type: 'txt', preview: 'Quarterly figures' },
        { name: 'b.txt', type: 'txt', preview: '' },
        { name: 'c.txt', type: 'txt' },
      ],
      llm,
      signal: controller.signal,
    });
    expect(requests.every((r) => r.signal === controller.signal)).toBe(true);
    expect(result.dropped.items).toEqual([
      { field: 'task', text: 'Summarise the quarterly notes', reason: 'from-attachment' },
    ]);
    expect(result.analysis?.task).toBe('Summarise the notes.');
    expect(result.prompt.split('\n').slice(1, 4)).toEqual([
      'Attachments:',
      '- [Attached: a.txt (txt)]',
      '- [Attached: b.txt (txt)]',
    ]);
  });
});
