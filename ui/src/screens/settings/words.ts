// "My words": the lists each operation sends to the native side, and the
// file dialogs' options.
import type { DialogFilter } from '../../host';

/** The list with the typed text appended as typed, or null when the text is blank. */
export function listWithAdded(words: readonly string[], typed: string): string[] | null {
  return typed.trim() === '' ? null : [...words, typed];
}

export function listWithEdited(words: readonly string[], index: number, text: string): string[] {
  return words.map((w, i) => (i === index ? text : w));
}

export function listWithout(words: readonly string[], index: number): string[] {
  return words.filter((_, i) => i !== index);
}

const TEXT_FILES: DialogFilter[] = [{ name: 'Text', extensions: ['txt'] }];
export const IMPORT_DIALOG = { multiple: false, filters: TEXT_FILES };
export const EXPORT_DIALOG = { defaultPath: 'kavo-vocabulary.txt', filters: TEXT_FILES };
