// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { SessionState } from '../session/model';
import type { TranscriptSnapshot } from '../session/transcript';
import type { TranscriptEditorProps } from './TranscriptEditor';
import { TranscriptEditor } from './TranscriptEditor';
import type { EditAction } from './wordEdit';
import { RememberedWords } from './wordEdit';
import type { Page } from './testPage';
import { click, fakeHost, key, mount, settle, typeInto } from './testPage';

const TWO: TranscriptSnapshot = {
  segments: [
    { id: 3, text: 'deploy to kubernets' },
    { id: 7, text: 'today  please' },
  ],
  partial: '',
};

let page: Page | undefined;
afterEach(() => page?.unmount());

function setup(props: Partial<TranscriptEditorProps> = {}, failVocabulary = false) {
  const sent: EditAction[] = [];
  const fake = fakeHost((call) => (failVocabulary && call.command === 'add_vocabulary' ? Promise.reject('disk full') : Promise.resolve(null)));
  const base: TranscriptEditorProps = {
    snapshot: TWO,
    state: 'idle',
    editing: false,
    send: (a) => sent.push(a),
    host: fake.host,
    remembered: new RememberedWords(),
    ...props,
  };
  page = mount(<TranscriptEditor {...base} />);
  const rerender = (more: Partial<TranscriptEditorProps>) => {
    Object.assign(base, more);
    page!.render(<TranscriptEditor {...base} />);
  };
  return { page, sent, calls: fake.calls, rerender };
}

describe('transcript box', () => {
  it('shows finished segments word by word, then the partial', () => {
    const { page } = setup({ snapshot: { ...TWO, partial: 'and <b>more</b>' }, state: 'recording' });
    const finals = page.all('.transcript-final');
    expect(finals.map((f) => f.dataset.segmentId)).toEqual(['3', '7']);
    expect(finals.map((f) => f.textContent)).toEqual(['deploy to kubernets ', 'today please ']);
    expect(page.q('.transcript-partial')!.textContent).toBe('and <b>more</b>');
    expect(page.q('b')).toBeNull();
    expect(page.q('.transcript-empty')).toBeNull();
    expect(page.all('button.word')).toEqual([]);
  });

  it('invites to talk when there is nothing yet', () => {
    const { page } = setup({ snapshot: { segments: [], partial: '' } });
    expect(page.q('.transcript-empty')!.textContent).toBe('Press K and start talking.');
    const edit = page.byLabel<HTMLButtonElement>('Edit transcript');
    expect(edit.textContent).toBe('✎');
    expect(edit.disabled).toBe(true);
    expect(edit.title).toBe('You can edit once recording and processing are done');
  });

  it.each<[SessionState, boolean]>([
    ['idle', true],
    ['result', true],
    ['recording', false],
    ['processing', false],
  ])('in state %s words are editable: %s', (state, editable) => {
    const { page } = setup({ state });
    expect(page.byLabel<HTMLButtonElement>('Edit transcript').disabled).toBe(!editable);
    expect(page.all('button.word').map((b) => b.getAttribute('aria-label'))).toEqual(
      editable ? ['Edit word deploy', 'Edit word to', 'Edit word kubernets', 'Edit word today', 'Edit word please'] : [],
    );
  });

  it('notes the recorded tokens in state result', () => {
    const { page, rerender } = setup({ state: 'result', tokensIn: 42 });
    const note = page.q('.token-note')!;
    expect(note.textContent).toBe('≈ 42 tokens as recorded');
    expect(note.getAttribute('title')).toBe('Approximate: about 4 characters per token');
    rerender({ state: 'idle' });
    expect(page.q('.token-note')).toBeNull();
  });
});

describe('whole-text editing', () => {
  it('drafts the finished text, saves it unchanged, then ends the edit', () => {
    const { page, sent } = setup({ snapshot: { ...TWO, partial: 'ignored' } });
    click(page.byLabel('Edit transcript'));
    expect(sent).toEqual([{ type: 'EDIT_START' }]);
    const area = page.byLabel<HTMLTextAreaElement>('Transcript');
    expect(area.className).toBe('transcript-editor');
    expect(document.activeElement).toBe(area);
    expect(area.value).toBe('deploy to kubernets today  please');
    expect(page.byLabel('Save edits').title).toBe('Save (Cmd/Ctrl+Enter)');
    expect(page.byLabel('Cancel editing').title).toBe('Cancel (Esc)');
    typeInto(area, '  new text ');
    click(page.byLabel('Save edits'));
    expect(sent).toEqual([{ type: 'EDIT_START' }, { type: 'TRANSCRIPT_SET_TEXT', text: '  new text ' }, { type: 'EDIT_END' }]);
    expect(page.q('.transcript-box')).not.toBeNull();
  });

  it('saves on Ctrl+Enter or Cmd+Enter and cancels on Escape', () => {
    const { page, sent } = setup();
    click(page.byLabel('Edit transcript'));
    const ctrl = key(page.byLabel('Transcript'), 'Enter', { ctrlKey: true });
    expect(ctrl.defaultPrevented).toBe(true);
    click(page.byLabel('Edit transcript'));
    key(page.byLabel('Transcript'), 'Enter', { metaKey: true });
    click(page.byLabel('Edit transcript'));
    const plain = key(page.byLabel('Transcript'), 'Enter');
    expect(plain.defaultPrevented).toBe(false);
    key(page.byLabel('Transcript'), 'Escape');
    const types = sent.map((a) => a.type);
    expect(types).toEqual([
      'EDIT_START',
      'TRANSCRIPT_SET_TEXT',
      'EDIT_END',
      'EDIT_START',
      'TRANSCRIPT_SET_TEXT',
      'EDIT_END',
      'EDIT_START',
      'EDIT_END',
    ]);
  });

  it('goes back to reading without a word when the controller ends the edit or the state moves on', () => {
    const { page, sent, rerender } = setup();
    click(page.byLabel('Edit transcript'));
    rerender({ editing: true });
    rerender({ editing: false });
    expect(page.q('.transcript-editor')).toBeNull();
    click(page.byLabel('Edit transcript'));
    rerender({ state: 'recording' });
    expect(page.q('.transcript-editor')).toBeNull();
    expect(sent).toEqual([{ type: 'EDIT_START' }, { type: 'EDIT_START' }]);
  });
});

describe('one-word editing', () => {
  function openWord(label = 'Edit word kubernets', how: 'dblclick' | 'enter' = 'dblclick') {
    const ctx = setup();
    const word = ctx.page.byLabel(label);
    if (how === 'dblclick') click(word, 'dblclick');
    else key(word, 'Enter');
    return ctx;
  }

  it.each(['dblclick', 'enter'] as const)('opens an input in place of the word on %s', (how) => {
    const { page, sent } = openWord('Edit word kubernets', how);
    const input = page.byLabel<HTMLInputElement>('Replace word kubernets');
    expect(input.className).toBe('word-input');
    expect(input.value).toBe('kubernets');
    expect(input.style.width).toBe('10ch');
    expect(document.activeElement).toBe(input);
    expect(sent).toEqual([{ type: 'EDIT_START' }]);
    expect(page.byLabel<HTMLButtonElement>('Edit transcript').disabled).toBe(true);
    expect(page.all('button.word')).toEqual([]);
  });

  it('replaces the word by segment and index and offers to remember it', async () => {
    const { page, sent, calls } = openWord();
    const input = page.byLabel<HTMLInputElement>('Replace word kubernets');
    typeInto(input, ' Kubernetes ');
    key(input, 'Enter');
    expect(sent).toEqual([
      { type: 'EDIT_START' },
      { type: 'TRANSCRIPT_REPLACE_WORD', segmentId: 3, wordIndex: 2, text: 'Kubernetes' },
      { type: 'EDIT_END' },
    ]);
    const offer = page.q('.transcript-offer')!;
    expect(offer.getAttribute('role')).toBe('status');
    expect(offer.textContent).toContain('Remember ‘Kubernetes’ for next time?');
    click([...offer.querySelectorAll('button')].find((b) => b.textContent === 'Yes')!);
    expect(page.q('.transcript-offer')).toBeNull();
    await settle();
    expect(calls.map((c) => [c.command, c.args])).toEqual([['add_vocabulary', { word: 'Kubernetes' }]]);
  });

  it('indexes words of a later segment after split white space', () => {
    const { page, sent } = openWord('Edit word please');
    const input = page.byLabel<HTMLInputElement>('Replace word please');
    typeInto(input, 'pls');
    key(input, 'Enter');
    expect(sent[1]).toEqual({ type: 'TRANSCRIPT_REPLACE_WORD', segmentId: 7, wordIndex: 1, text: 'pls' });
  });

  it.each([
    ['unchanged', 'kubernets'],
    ['white space only', '   '],
  ])('saving it %s sends only the end of the edit and offers nothing', (_, value) => {
    const { page, sent } = openWord();
    const input = page.byLabel<HTMLInputElement>('Replace word kubernets');
    typeInto(input, value);
    key(input, 'Enter');
    expect(sent).toEqual([{ type: 'EDIT_START' }, { type: 'EDIT_END' }]);
    expect(page.q('.transcript-offer')).toBeNull();
  });

  it.each(['Escape', 'blur'])('%s cancels', (how) => {
    const { page, sent } = openWord();
    const input = page.byLabel<HTMLInputElement>('Replace word kubernets');
    typeInto(input, 'changed');
    if (how === 'blur') act(() => input.blur());
    else key(input, 'Escape');
    expect(sent).toEqual([{ type: 'EDIT_START' }, { type: 'EDIT_END' }]);
    expect(page.q('.word-input')).toBeNull();
  });
});

describe('remembering words', () => {
  function replace(page: Page, from: string, to: string) {
    click(page.byLabel(`Edit word ${from}`), 'dblclick');
    const input = page.byLabel<HTMLInputElement>(`Replace word ${from}`);
    typeInto(input, to);
    key(input, 'Enter');
  }
  const answer = (page: Page, which: 'Yes' | 'No') =>
    click([...page.q('.transcript-offer')!.querySelectorAll('button')].find((b) => b.textContent === which)!);

  it('adds each word once per page, ignoring case, and ignores a failed add', async () => {
    const remembered = new RememberedWords();
    const { page, calls } = setup({ remembered }, true);
    replace(page, 'kubernets', 'Kubernetes');
    answer(page, 'Yes');
    replace(page, 'today', 'KUBERNETES');
    answer(page, 'Yes');
    replace(page, 'please', 'Helm');
    answer(page, 'No');
    await settle();
    expect(calls.map((c) => c.args.word)).toEqual(['Kubernetes']);
  });

  it('clears the offer when a new edit opens', () => {
    const { page } = setup();
    replace(page, 'kubernets', 'Kubernetes');
    expect(page.q('.transcript-offer')).not.toBeNull();
    click(page.byLabel('Edit transcript'));
    expect(page.q('.transcript-offer')).toBeNull();
  });
});
