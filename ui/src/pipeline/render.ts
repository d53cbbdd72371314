// Turns a checked analysis into the prompt text, dropping the repetitions a language model
// tends to produce by comparing content words (stopwords out, light stemming, fuzzy match).
import type { CheckedAnalysis } from './evidence';
import { collapse, normalize } from '../helpers/text';

export const ASK_LINE = 'If anything is missing or unclear, ask me before answering.';

export const LEADING_CONNECTIVES = ['and', 'so', 'but', 'also', 'oh', 'yeah'] as const;

export const STOPWORDS: ReadonlySet<string> = new Set(
  (
    "a an the and or but of to for from in on at by with as into onto about this that these those it its it's " +
    'is are was were be been being am do does did done has have had will would can could should shall may ' +
    'might must i me my mine we us our ours you your yours he him his she her they them their there here so ' +
    "then just also really very please help want wants wanted need needs needed like i'm im s t some any all " +
    "assumed which what who whom whose when where how make sure get got let lets let's user person task " +
    'request goal keep tone style format required include including use using'
  ).split(' '),
);

export const IRREGULAR_STEMS: Readonly<Record<string, string>> = {
  written: 'write',
  wrote: 'write',
  built: 'build',
  made: 'make',
  ran: 'run',
  sent: 'send',
  taken: 'take',
  took: 'take',
  given: 'give',
  gave: 'give',
  no: 'not',
};

export interface AttachmentLabel {
  name: string;
  type: string;
}

const LEADING = new RegExp(`^(?:(?:${LEADING_CONNECTIVES.join('|')})(?:\\s*,\\s*|\\s+))+`, 'i');

export function tidyItem(text: string): string {
  const t = collapse(text).replace(LEADING, '').replace(/[\s,;]+$/, '');
  const first = t.codePointAt(0);
  if (first === undefined) return '';
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + t.slice(head.length);
}

export function stemWord(word: string): string {
  const irregular = Object.hasOwn(IRREGULAR_STEMS, word) ? IRREGULAR_STEMS[word] : undefined;
  if (irregular !== undefined) return irregular;
  if (/[0-9]/.test(word) || word.length <= 3) return word;
  if (word.endsWith('ies') && word.length > 4) return `${word.slice(0, -3)}y`;
  if (word.endsWith('ss')) return word;
  for (const ending of ['ing', 'ed', 'es', 's']) {
    if (word.endsWith(ending) && word.length - ending.length >= 3) return word.slice(0, -ending.length);
    if (word.endsWith(ending)) break;
  }
  return word;
}

export function contentWords(text: string): string[] {
  return normalize(text)
    .split(' ')
    .filter((w) => w !== '' && !STOPWORDS.has(w))
    .map(stemWord)
    .filter((w) => !STOPWORDS.has(w));
}

export function fuzzyMatch(a: string, b: string): boolean {
  if (a === b) return true;
  if (a.length < 4 || b.length < 4 || /[0-9]/.test(a) || /[0-9]/.test(b)) return false;
  const n = Math.min(5, a.length, b.length);
  return a.slice(0, n) === b.slice(0, n) && Math.abs(a.length - b.length) <= 3;
}

export function allCovered(words: readonly string[], pool: readonly string[]): boolean {
  return words.every((w) => pool.some((p) => fuzzyMatch(w, p)));
}

export function mostlyCovered(words: readonly string[], pool: readonly string[]): boolean {
  const left = words.filter((w) => !pool.some((p) => fuzzyMatch(w, p)));
  return words.length - left.length >= 2 && left.length <= 1 && !left.some((w) => /[0-9]/.test(w));
}

export function dropRepeats(reference: string, items: readonly string[]): string[] {
  const r = contentWords(reference);
  const w = items.map(contentWords);
  return items.filter((_, i) => {
    if (w[i].length === 0 || allCovered(w[i], r)) return false;
    return !w.some(
      (wj, j) =>
        j !== i &&
        allCovered(w[i], wj) &&
        (wj.length > w[i].length || (wj.length === w[i].length && j < i)),
    );
  });
}

export function renderPrompt(
  analysis: CheckedAnalysis,
  attachments: readonly AttachmentLabel[] = [],
  askAlways = false,
): string {
  const task = collapse(analysis.task);
  const tidied = (list: readonly string[]) => list.map(tidyItem).filter((t) => t !== '');
  const constraints = dropRepeats(task, tidied(analysis.constraints));
  const constraintWords = constraints.map(contentWords);
  const context = dropRepeats(task, tidied(analysis.context)).filter(
    (item) => !constraintWords.some((pool) => mostlyCovered(contentWords(item), pool)),
  );
  let output: string | null = null;
  if (analysis.output_format !== null) {
    const tidiedOutput = tidyItem(analysis.output_format);
    const reference = [task, ...constraints].join(' ');
    if (dropRepeats(reference, [tidiedOutput]).length > 0) output = tidiedOutput;
  }

  const lines: string[] = [];
  if (analysis.role !== null) lines.push(`Role: ${collapse(analysis.role)}`);
  lines.push(`Task: ${task}`);
  if (context.length > 0) lines.push('Context:', ...context.map((c) => `- ${c}`));
  if (constraints.length > 0) lines.push('Constraints:', ...constraints.map((c) => `- ${c}`));
  if (output !== null) lines.push(`Output: ${output}`);
  if (attachments.length > 0) {
    lines.push('Attachments:');
    for (const a of attachments) lines.push(`- [Attached: ${collapse(a.name)} (${collapse(a.type)})]`);
  }
  if (lines.length === 1) lines[0] = task;

  if (analysis.missing_info.length > 0) {
    lines.push(ASK_LINE, `Likely missing: ${analysis.missing_info.map(collapse).join('; ')}`);
  } else if (askAlways) {
    lines.push(ASK_LINE);
  }
  return lines.join('\n');
}

/** The prompt of the degraded path: the text itself, the attachments and the ask line. */
export function minimalPrompt(text: string, attachments: readonly AttachmentLabel[] = []): string {
  return renderPrompt(
    {
      task_type: 'other',
      task: text,
      role: null,
      context: [],
      constraints: [],
      output_format: null,
      missing_info: [],
    },
    attachments,
    true,
  );
}
