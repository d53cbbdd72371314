// Keeps the model honest: every detail must quote the user's words and bring in no new
// numbers; the task may not come from an attachment.
import type { Analysis, AnalysisItem } from './parse';
import { collapse, isBlank, normalize } from '../helpers/text';

export const MAX_QUESTIONS = 3;
export const MAX_QUESTION_LENGTH = 160;
export const MIN_WORD_LENGTH = 4;

export type DroppedField = 'role' | 'task' | 'context' | 'constraints' | 'output_format';
export type DropReason = 'no-evidence' | 'evidence-not-in-transcript' | 'invented-number' | 'from-attachment';

export interface DroppedDetail {
  field: DroppedField;
  text: string;
  reason: DropReason;
}

export interface DroppedList {
  count: number;
  items: DroppedDetail[];
}

export interface CheckedAnalysis {
  task_type: string;
  task: string;
  role: string | null;
  context: string[];
  constraints: string[];
  output_format: string | null;
  missing_info: string[];
}

export interface EvidenceSources {
  transcript: string;
  stage0: string;
  clean: string;
  attachmentText: readonly string[];
}

/** Digit runs with groups such as 2.1.3 or 1,5; a thousands comma (1,000) is dropped. */
export function numbersOf(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(/[0-9]+(?:[.,][0-9]+)*/g)) {
    const start = m.index ?? 0;
    let number = '';
    for (let i = start; i < start + m[0].length; i++) {
      // Three digits and a word boundary after the comma, judged on the whole text.
      if (text[i] === ',' && /^[0-9]{3}(?![0-9A-Za-z_])/.test(text.slice(i + 1, i + 5))) continue;
      number += text[i];
    }
    found.push(number);
  }
  return found;
}

function longWords(normalized: string): string[] {
  return normalized.split(' ').filter((w) => w.length >= MIN_WORD_LENGTH);
}

export function matchWords(text: string): Set<string> {
  return new Set(longWords(normalize(text)));
}

export function checkEvidence(
  analysis: Analysis,
  sources: EvidenceSources,
): { analysis: CheckedAnalysis; dropped: DroppedList } {
  const texts = [sources.transcript, sources.stage0, sources.clean];
  const matchTexts = texts.map(normalize);
  const known = new Set(texts.flatMap(numbersOf));
  const dropped: DroppedDetail[] = [];

  const supported = (quote: string): boolean => {
    const q = normalize(quote);
    return q !== '' && matchTexts.some((t) => t.includes(q));
  };
  const inventsNumber = (text: string): boolean => numbersOf(text).some((n) => !known.has(n));
  const passes = (field: DroppedField, text: string, evidence: string): boolean => {
    let reason: DropReason | null = null;
    if (isBlank(evidence)) reason = 'no-evidence';
    else if (!supported(evidence)) reason = 'evidence-not-in-transcript';
    else if (inventsNumber(text)) reason = 'invented-number';
    if (reason === null) return true;
    dropped.push({ field, text, reason });
    return false;
  };

  let role: string | null = null;
  if (analysis.role) {
    const value = collapse(analysis.role.value);
    if (value !== '' && passes('role', value, analysis.role.evidence)) role = value;
  }

  let task = collapse(analysis.task);
  const sourceWords = [...new Set(matchTexts.flatMap(longWords))];
  const attachmentWords = new Set(sources.attachmentText.flatMap((t) => [...matchWords(t)]));
  const fromAttachment = [...matchWords(task)].filter(
    (w) => !sourceWords.some((s) => w.startsWith(s) || s.startsWith(w)) && attachmentWords.has(w),
  );
  const taskInventsNumber = inventsNumber(task);
  if (task === '' || taskInventsNumber || fromAttachment.length > 0) {
    if (task !== '') {
      const reason = fromAttachment.length > 0 ? 'from-attachment' : 'invented-number';
      dropped.push({ field: 'task', text: task, reason });
    }
    task = collapse(sources.clean);
  }

  const taskNumbers = new Set(numbersOf(task));
  const skipped = (item: AnalysisItem, text: string): boolean =>
    item.turned_down || (item.repeats_task && numbersOf(text).every((n) => taskNumbers.has(n)));

  const keepItems = (field: 'context' | 'constraints', list: readonly AnalysisItem[]): string[] => {
    const kept: string[] = [];
    for (const item of list) {
      const text = collapse(item.text);
      if (text === '' || skipped(item, text)) continue;
      if (!passes(field, text, item.evidence)) continue;
      if (kept.some((k) => k.toLowerCase() === text.toLowerCase())) continue;
      kept.push(text);
    }
    return kept;
  };
  const context = keepItems('context', analysis.context);
  const constraints = keepItems('constraints', analysis.constraints);

  let outputFormat: string | null = null;
  if (analysis.output_format) {
    const text = collapse(analysis.output_format.text);
    if (
      text !== '' &&
      !skipped(analysis.output_format, text) &&
      passes('output_format', text, analysis.output_format.evidence)
    ) {
      outputFormat = text;
    }
  }

  const questions: string[] = [];
  for (const q of analysis.missing_info) {
    if (questions.length >= MAX_QUESTIONS) break;
    const text = collapse(q).slice(0, MAX_QUESTION_LENGTH);
    if (text === '' || questions.some((t) => t.toLowerCase() === text.toLowerCase())) continue;
    questions.push(text);
  }

  return {
    analysis: {
      task_type: analysis.task_type,
      task,
      role,
      context,
      constraints,
      output_format: outputFormat,
      missing_info: questions,
    },
    dropped: { count: dropped.length, items: dropped },
  };
}
