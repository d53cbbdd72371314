import { describe, expect, it } from 'vitest';
import type { SessionState } from '../session/model';
import { Transcript } from '../session/transcript';
import { RememberedWords, canEdit, hasContent, saveWord, splitWords, wholeDraft, wordInputWidth } from './wordEdit';

const snap = (texts: string[], partial = '') => ({ segments: texts.map((text, id) => ({ id, text })), partial });

describe('words of a segment', () => {
  it.each([
    ['one two', ['one', 'two']],
    ['  lead\t\ttab\nline  ', ['lead', 'tab', 'line']],
    ['no\u00a0break\u3000ideographic', ['no', 'break', 'ideographic']],
    ['', []],
    ['   ', []],
  ])('%j splits into %j', (text, words) => expect(splitWords(text)).toEqual(words));

  it('indexes the same word the transcript replaces', () => {
    const text = '  please \u00a0 deploy\tto kubernets ';
    const t = new Transcript();
    t.applyFinal(0, text);
    const index = splitWords(text).indexOf('kubernets');
    expect(t.replaceWord(0, index, 'Kubernetes')).toBe(true);
    expect(t.text()).toBe('please deploy to Kubernetes');
  });
});

describe('content and editability', () => {
  it.each<[string, ReturnType<typeof snap>, SessionState, boolean, boolean]>([
    ['nothing', snap([]), 'idle', false, false],
    ['only a partial', snap([], 'hel'), 'idle', true, false],
    ['a segment while idle', snap(['hi']), 'idle', true, true],
    ['a segment in result', snap(['hi']), 'result', true, true],
    ['a segment while recording', snap(['hi']), 'recording', true, false],
    ['a segment while processing', snap(['hi']), 'processing', true, false],
    ['a segment while minimized', snap(['hi']), 'minimized', true, false],
  ])('%s', (_, s, state, content, editable) => {
    expect(hasContent(s)).toBe(content);
    expect(canEdit(s, state)).toBe(editable);
  });

  it('drafts the finished segments only', () => {
    expect(wholeDraft(snap(['first part', 'second'], 'still talking'))).toBe('first part second');
  });
});

describe('saving a word', () => {
  const mode = { kind: 'word' as const, segmentId: 4, wordIndex: 2, oldWord: 'kubernets' };
  it.each([
    ['a new word', ' Kubernetes ', [{ type: 'TRANSCRIPT_REPLACE_WORD', segmentId: 4, wordIndex: 2, text: 'Kubernetes' }, { type: 'EDIT_END' }], 'Kubernetes'],
    ['the word unchanged', 'kubernets', [{ type: 'EDIT_END' }], null],
    ['white space only', ' \t ', [{ type: 'EDIT_END' }], null],
    ['two words', 'kube netes', [{ type: 'TRANSCRIPT_REPLACE_WORD', segmentId: 4, wordIndex: 2, text: 'kube netes' }, { type: 'EDIT_END' }], 'kube netes'],
  ])('%s', (_, input, actions, offer) => expect(saveWord(mode, input)).toEqual({ actions, offer }));
});

describe('remembered words', () => {
  it('hands each word out once, ignoring case and surrounding spaces', () => {
    const words = new RememberedWords();
    expect(words.take(' Kubernetes ')).toBe('Kubernetes');
    expect(words.take('kubernetes')).toBeNull();
    expect(words.take('KUBERNETES')).toBeNull();
    expect(words.take('   ')).toBeNull();
    expect(words.take('Helm')).toBe('Helm');
  });
});

it.each([
  ['', 4],
  ['abc', 4],
  ['abcd', 5],
  ['Kubernetes', 11],
])('the word input for %j is %i characters wide', (value, width) => expect(wordInputWidth(value)).toBe(width));
