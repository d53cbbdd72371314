// Text rules shared by the pipeline. JavaScript's `\s` and `trim` cover Unicode white space
// and line terminators (no-break space, U+FEFF and the other spaces included).

export function isBlank(text: string): boolean {
  return text.trim() === '';
}

/** Every run of whitespace becomes one space, then trim. */
export function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** Lower-case; anything but letters, numbers and whitespace becomes a space; collapse. */
export function normalize(text: string): string {
  return collapse(text.toLowerCase().replace(/[^\p{L}\p{N}\s]/gu, ' '));
}

/** The value itself when it is a string, otherwise an empty string. */
export function stringOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
