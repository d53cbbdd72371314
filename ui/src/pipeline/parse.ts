// Reading a model's answer as JSON, and the two answer readers built on it.
import { ParseError } from './errors';
import { isBlank, isRecord, stringOf } from '../helpers/text';

export interface CleanupAnswer {
  clean_text: string;
}

export interface AnalysisItem {
  text: string;
  evidence: string;
  repeats_task: boolean;
  turned_down: boolean;
}

export interface Analysis {
  task_type: string;
  task: string;
  role: { value: string; evidence: string } | null;
  context: AnalysisItem[];
  constraints: AnalysisItem[];
  output_format: AnalysisItem | null;
  missing_info: string[];
}

// Written as scans rather than lazy regular expressions so that an answer full of
// unclosed tags or fences costs linear time.
function removeThinking(text: string): string {
  const open = /<think>/gi;
  const close = /<\/think>/gi;
  let out = '';
  let pos = 0;
  for (;;) {
    open.lastIndex = pos;
    const o = open.exec(text);
    if (!o) break;
    close.lastIndex = o.index + o[0].length;
    const c = close.exec(text);
    if (!c) break;
    out += text.slice(pos, o.index);
    pos = c.index + c[0].length;
  }
  return out + text.slice(pos);
}

/** The content of the first fenced block that is not empty, or null. */
function firstFence(text: string): string | null {
  const opener = /```(?:json)?\s*/gi;
  let pos = 0;
  for (;;) {
    opener.lastIndex = pos;
    const o = opener.exec(text);
    if (!o) return null;
    const start = o.index + o[0].length;
    const end = text.indexOf('```', start);
    if (end < 0) return null;
    if (end > start) return text.slice(start, end);
    pos = end + 3;
  }
}

export function parseModelJson(text: string): unknown {
  let rest = removeThinking(text).trim();
  const fenced = firstFence(rest);
  if (fenced !== null) rest = fenced.trim();
  const first = rest.indexOf('{');
  const last = rest.lastIndexOf('}');
  if (first < 0 || last <= first) throw new ParseError('no JSON object in the answer');
  try {
    return JSON.parse(rest.slice(first, last + 1));
  } catch (error) {
    throw new ParseError(`invalid JSON: ${error instanceof Error ? error.message : String(error)}`);
  }
}

export function parseCleanupAnswer(text: string): CleanupAnswer {
  const value = parseModelJson(text);
  const clean = isRecord(value) ? value.clean_text : undefined;
  if (typeof clean !== 'string' || isBlank(clean)) throw new ParseError('clean_text is missing or empty');
  return { clean_text: clean.trim() };
}

function item(value: Record<string, unknown>, text: string): AnalysisItem {
  return {
    text,
    evidence: stringOf(value.evidence),
    repeats_task: value.repeats_task === true,
    turned_down: value.turned_down === true,
  };
}

function items(value: unknown): AnalysisItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v) => isRecord(v) && typeof v.text === 'string').map((v) => item(v, v.text));
}

function role(value: unknown): Analysis['role'] {
  if (isRecord(value)) {
    const v = stringOf(value.value).trim();
    return v === '' ? null : { value: v, evidence: stringOf(value.evidence) };
  }
  if (typeof value === 'string' && !isBlank(value)) return { value: value.trim(), evidence: '' };
  return null;
}

function outputFormat(value: unknown): AnalysisItem | null {
  if (isRecord(value)) {
    const text = stringOf(value.text).trim();
    return text === '' ? null : item(value, text);
  }
  if (typeof value === 'string' && !isBlank(value)) {
    return { text: value.trim(), evidence: '', repeats_task: false, turned_down: false };
  }
  return null;
}

export function parseAnalysisAnswer(text: string): Analysis {
  const parsed = parseModelJson(text);
  const v = isRecord(parsed) ? parsed : {};
  const task = stringOf(v.task).trim();
  if (task === '') throw new ParseError('task is missing or empty');
  return {
    task_type: stringOf(v.task_type).trim() || 'other',
    task,
    role: role(v.role),
    context: items(v.context),
    constraints: items(v.constraints),
    output_format: outputFormat(v.output_format),
    missing_info: Array.isArray(v.missing_info)
      ? v.missing_info.filter((q): q is string => typeof q === 'string')
      : [],
  };
}
