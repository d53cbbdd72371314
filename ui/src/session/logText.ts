// Texts for the controller's log lines: what the user said or attached never goes in whole.
import { isRecord } from '../helpers/text';

export const REDACTED_KEYS: ReadonlySet<string> = new Set([
  'text',
  'transcript',
  'prompt',
  'partial',
  'clean_text',
  'stage0_text',
  'preview',
  'content',
  'samples',
  'audio',
  'words',
  'word',
  'vocabulary',
  'items',
  'attachments',
  'segments',
  'recent',
]);

const LONG_STRING = 80;
const MAX_DEPTH = 5;
const MAX_ELEMENTS = 20;
const MAX_LOG_LENGTH = 300;

/** The sentence carried by a rejection of a command or a failed promise. */
export function rejectionText(rejection: unknown): string {
  if (typeof rejection === 'string') return rejection;
  // An Error is a record too, so its message is found here.
  if (isRecord(rejection) && typeof rejection.message === 'string') return rejection.message;
  return 'Recording failed';
}

function redact(value: unknown, depth: number): unknown {
  if (typeof value === 'string') {
    return value.length > LONG_STRING ? `[text of ${value.length} characters]` : value;
  }
  if (typeof value !== 'object' || value === null) return value;
  if (depth >= MAX_DEPTH) return '[nested]';
  if (Array.isArray(value)) return value.slice(0, MAX_ELEMENTS).map((v) => redact(v, depth + 1));
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value)) {
    out[key] = REDACTED_KEYS.has(key.toLowerCase()) ? '[redacted]' : redact(v, depth + 1);
  }
  return out;
}

export function describeForLog(value: unknown): string {
  let text: string;
  try {
    const json: string | undefined = JSON.stringify(redact(value, 0));
    text = json === undefined ? String(value) : json;
  } catch {
    text = '[unprintable]';
  }
  return text.length > MAX_LOG_LENGTH ? `${text.slice(0, MAX_LOG_LENGTH)}\u2026` : text;
}
