// Stage 0 (filler removal) and the cleanup request.
import type { ChatMessage } from './chatClient';
import { CLEANUP_SYSTEM_LINES, SPELLINGS_LINE_INDEX } from './cleanupPrompt';

export const MAX_PREFERRED_SPELLINGS = 100;

// um, uh, uhm, erm, er, hm (with repeated last letters), as whole words; a hyphen before
// or a hyphen and a word after keeps compounds such as "uh-oh" and "well-um" whole. The
// punctuation right after a filler goes with it.
const FILLER =
  /(?<![\p{L}\p{N}'-])(?:uhm+|um+|uh+|erm+|er|hm+)(?![\p{L}\p{N}'])(?!-[\p{L}\p{N}])[,;.\u2026]*/giu;

export function stripFillers(text: string): string {
  return text
    .replace(FILLER, ' ')
    .replace(/\s+(?=[,;.!?])/g, '')
    .replace(/^[,;.\s]+/, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** The user's words, trimmed, first spelling of each word wins, at most 100. */
export function preferredSpellings(words: readonly string[]): string[] {
  const taken: string[] = [];
  const seen = new Set<string>();
  for (const word of words) {
    if (taken.length >= MAX_PREFERRED_SPELLINGS) break;
    const w = word.trim();
    const key = w.toLowerCase();
    if (w === '' || seen.has(key)) continue;
    seen.add(key);
    taken.push(w);
  }
  return taken;
}

export function cleanupSystemPrompt(words: readonly string[]): string {
  const spellings = preferredSpellings(words);
  const lines = CLEANUP_SYSTEM_LINES.map((line, i) => {
    if (i !== SPELLINGS_LINE_INDEX) return line;
    return spellings.length === 0 ? '' : line.replace('{words}', () => spellings.join(', '));
  });
  return lines.filter((line, i) => !(line === '' && i > 0 && lines[i - 1] === '')).join('\n');
}

export function cleanupMessages(stage0: string, words: readonly string[]): ChatMessage[] {
  return [
    { role: 'system', content: cleanupSystemPrompt(words) },
    { role: 'user', content: `Transcript:\n"""\n${stage0}\n"""` },
  ];
}
