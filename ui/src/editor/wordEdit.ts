// The transcript editor's rules, apart from the screen: what may be edited, how a segment
// splits into words, what a saved word sends and which words are offered for the word list.
import type { SessionState } from '../session/model';
import type { TranscriptSnapshot } from '../session/transcript';

/** The actions the editor sends to the session controller. */
export type EditAction =
  | { type: 'EDIT_START' }
  | { type: 'EDIT_END' }
  | { type: 'TRANSCRIPT_SET_TEXT'; text: string }
  | { type: 'TRANSCRIPT_REPLACE_WORD'; segmentId: number; wordIndex: number; text: string };

export type EditMode =
  | { kind: 'read' }
  | { kind: 'whole'; draft: string }
  | { kind: 'word'; segmentId: number; wordIndex: number; oldWord: string };

export const READ: EditMode = { kind: 'read' };

/** Split exactly as the controller's transcript does, so word indexes agree. */
export function splitWords(text: string): string[] {
  return text.split(/\s+/).filter((w) => w !== '');
}

export function hasContent(snapshot: TranscriptSnapshot): boolean {
  return snapshot.segments.length > 0 || snapshot.partial !== '';
}

/** States in which the user may edit; outside them an open edit is dropped. */
export function isEditState(state: SessionState): boolean {
  return state === 'idle' || state === 'result';
}

export function canEdit(snapshot: TranscriptSnapshot, state: SessionState): boolean {
  return isEditState(state) && snapshot.segments.length > 0;
}

/** The whole-text draft: finished segments only; the partial is still the recognizer's. */
export function wholeDraft(snapshot: TranscriptSnapshot): string {
  return snapshot.segments.map((s) => s.text).join(' ');
}

export interface WordSave {
  actions: EditAction[];
  /** The replacement to offer for the word list, if any. */
  offer: string | null;
}

/** What saving a word sends: the replacement (when there is a real one), then the end of the edit. */
export function saveWord(mode: Extract<EditMode, { kind: 'word' }>, input: string): WordSave {
  const text = input.trim();
  const end: EditAction = { type: 'EDIT_END' };
  if (text === '' || text === mode.oldWord) return { actions: [end], offer: null };
  const replace: EditAction = {
    type: 'TRANSCRIPT_REPLACE_WORD',
    segmentId: mode.segmentId,
    wordIndex: mode.wordIndex,
    text,
  };
  return { actions: [replace, end], offer: text };
}

/** The words already added to the word list while the page lives, by their lower-cased form. */
export class RememberedWords {
  private readonly words = new Map<string, string>();

  /** The word to add to the word list, or null when it is blank or was added before (in any case). */
  take(word: string): string | null {
    const trimmed = word.trim();
    if (trimmed === '') return null;
    const key = trimmed.toLowerCase();
    if (this.words.has(key)) return null;
    this.words.set(key, trimmed);
    return trimmed;
  }
}

/** Width of the one-word input, in characters. */
export function wordInputWidth(value: string): number {
  return Math.max(4, value.length + 1);
}
