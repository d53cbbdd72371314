import { describe, expect, it } from 'vitest';
import type { CheckedAnalysis } from './evidence';
import {
  ASK_LINE,
  contentWords,
  dropRepeats,
  fuzzyMatch,
  minimalPrompt,
  mostlyCovered,
  renderPrompt,
  stemWord,
  STOPWORDS,
  tidyItem,
} from './render';

const analysis = (patch: Partial<CheckedAnalysis>): CheckedAnalysis => ({
  task_type: 'other',
  task: 'Write a short English email',
  role: null,
  context: [],
  constraints: [],
  output_format: null,
  missing_info: [],
  ...patch,
});

describe('word helpers', () => {
  it('has the 123 stopwords', () => expect(STOPWORDS.size).toBe(123));

  it.each([
    ['written', 'write'],
    ['cats', 'cat'],
    ['classes', 'class'],
    ['class', 'class'],
    ['boxes', 'box'],
    ['studies', 'study'],
    ['ties', 'ties'],
    ['running', 'runn'],
    ['used', 'used'],
    ['no', 'not'],
    ['step2s', 'step2s'],
    ['bus', 'bus'],
    ['glasses', 'glass'],
  ])('stemWord(%s) is %s', (word, stem) => expect(stemWord(word)).toBe(stem));

  it.each([
    ['and so, the kids eat early,', 'The kids eat early'],
    ['  Yeah ,  also   ölçü ;, ', 'Ölçü'],
    ['android apps', 'Android apps'],
    ['and', 'And'],
    [' , ; ', ''],
  ])('tidyItem(%j) is %j', (text, tidy) => expect(tidyItem(text)).toBe(tidy));

  it('contentWords drops stopwords before and after stemming', () => {
    expect(contentWords('I made the Cats, please!')).toEqual(['cat']);
    expect(contentWords('Keep it')).toEqual([]);
  });

  it.each([
    ['same', 'same', true],
    ['friendly', 'friendlier', true],
    ['step1', 'step2', false],
    ['cat', 'cats', false],
    ['announce', 'announcement', false],
    ['write', 'writer', true],
  ])('fuzzyMatch(%s, %s) is %s', (a, b, match) => expect(fuzzyMatch(a, b)).toBe(match));

  it('mostlyCovered needs two matches, one left over at most, no digits left', () => {
    expect(mostlyCovered(['budget', '150', 'euro'], ['150', 'euro', 'food'])).toBe(true);
    expect(mostlyCovered(['budget', 'euro'], ['euro'])).toBe(false);
    expect(mostlyCovered(['step3', 'plan', 'trip'], ['plan', 'trip'])).toBe(false);
  });

  it('dropRepeats keeps the longer of nested items and the first of equal ones', () => {
    expect(dropRepeats('Write it', ['Friendly tone', 'Friendly and warm tone'])).toEqual(['Friendly and warm tone']);
    expect(dropRepeats('Write it', ['Warm tone', 'Tone: warm', 'Keep it'])).toEqual(['Warm tone']);
  });
});

describe('renderPrompt', () => {
  it('drops constraints and an output format that the task already says', () => {
    const text = renderPrompt(
      analysis({ constraints: ['Keep it short', 'In English', 'An email', 'Under 80 words'], output_format: 'An email' }),
    );
    expect(text).toBe('Task: Write a short English email\nConstraints:\n- Under 80 words');
  });

  it('drops context mostly covered by a constraint', () => {
    const text = renderPrompt(
      analysis({
        task: 'Plan meals for the week',
        context: ['Budget of 150 euros', 'Two kids'],
        constraints: ['About 150 euros for food'],
      }),
    );
    expect(text).toBe('Task: Plan meals for the week\nContext:\n- Two kids\nConstraints:\n- About 150 euros for food');
  });

  it('renders every line in order with attachments', () => {
    const text = renderPrompt(
      analysis({
        role: ' Python   tutor ',
        task: 'Explain  decorators',
        context: ['and so, the kids eat early,'],
        constraints: ['No jargon'],
        output_format: 'A table',
        missing_info: ['Which  version?', 'For whom?'],
      }),
      [{ name: 'my   notes.txt', type: ' text ' }],
    );
    expect(text).toBe(
      [
        'Role: Python tutor',
        'Task: Explain decorators',
        'Context:',
        '- The kids eat early',
        'Constraints:',
        '- No jargon',
        'Output: A table',
        'Attachments:',
        '- [Attached: my notes.txt (text)]',
        ASK_LINE,
        'Likely missing: Which version?; For whom?',
      ].join('\n'),
    );
  });

  it('a lone task is bare, also with questions', () => {
    expect(renderPrompt(analysis({ task: 'Fix the bug', context: ['Keep it'] }))).toBe('Fix the bug');
    expect(renderPrompt(analysis({ task: 'Fix the bug', missing_info: ['Which bug?'] }))).toBe(
      `Fix the bug\n${ASK_LINE}\nLikely missing: Which bug?`,
    );
    expect(renderPrompt(analysis({ task: 'Fix the bug' }), [], true)).toBe(`Fix the bug\n${ASK_LINE}`);
  });
});

describe('minimalPrompt', () => {
  it('is the collapsed text and the ask line', () => {
    expect(minimalPrompt('  fix \n the   bug ')).toBe(`fix the bug\n${ASK_LINE}`);
  });

  it('labels the task when there are attachments', () => {
    expect(minimalPrompt('fix it', [{ name: 'a.pdf', type: 'pdf' }])).toBe(
      `Task: fix it\nAttachments:\n- [Attached: a.pdf (pdf)]\n${ASK_LINE}`,
    );
  });
});
