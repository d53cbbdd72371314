import { describe, expect, it } from 'vitest';
import { describeForLog, rejectionText } from './logText';
import { sanitizeAttachmentPreviews, toAttachmentPreviews } from './previews';

describe('describeForLog', () => {
  const nest = (depth: number): unknown => (depth === 0 ? 'leaf' : { a: nest(depth - 1) });

  it.each([
    ['a short string stays', 'hello', '"hello"'],
    ['a long string is counted, not shown', 'x'.repeat(81), '"[text of 81 characters]"'],
    ['80 characters stay', 'y'.repeat(80), `"${'y'.repeat(80)}"`],
    ['scalars stay', { n: 1, b: true, z: null }, '{"n":1,"b":true,"z":null}'],
    ['user text keys are redacted in any case', { Text: 'secret', CLEAN_TEXT: { x: 1 }, items: [] }, '{"Text":"[redacted]","CLEAN_TEXT":"[redacted]","items":"[redacted]"}'],
    ['deep values are cut at depth 5', nest(6), '{"a":{"a":{"a":{"a":{"a":"[nested]"}}}}}'],
    ['lists keep 20 elements', Array.from({ length: 25 }, (_, i) => i), JSON.stringify(Array.from({ length: 20 }, (_, i) => i))],
    ['undefined in its plain form', undefined, 'undefined'],
    ['an unserialisable value', { big: 10n }, '[unprintable]'],
  ])('%s', (_, value, expected) => {
    expect(describeForLog(value)).toBe(expected);
  });

  it('cuts the line at 300 characters with an ellipsis', () => {
    const text = describeForLog(Array.from({ length: 20 }, () => 'z'.repeat(40)));
    expect(text).toHaveLength(301);
    expect(text.endsWith('\u2026')).toBe(true);
  });
});

describe('rejectionText', () => {
  it.each([
    ['No microphone.', 'No microphone.'],
    [{ kind: 'no-device', message: 'No device.' }, 'No device.'],
    [new Error('boom'), 'boom'],
    [{ message: 3 }, 'Recording failed'],
    [null, 'Recording failed'],
  ])('%j gives %s', (rejection, text) => {
    expect(rejectionText(rejection)).toBe(text);
  });
});

describe('attachment previews', () => {
  it('keeps at most ten, skips malformed items and cuts each field', () => {
    const items = Array.from({ length: 12 }, (_, i) => ({ name: `n${i}`, type: 'txt' }));
    items[0] = { name: 'a'.repeat(300), type: 't'.repeat(50), preview: 'p'.repeat(2000) } as never;
    items[3] = { name: 'no type' } as never;
    const out = sanitizeAttachmentPreviews(items);
    expect(out).toHaveLength(9);
    expect(out[0]).toEqual({ name: 'a'.repeat(200), type: 't'.repeat(40), preview: 'p'.repeat(1500) });
    expect(out[1]).toEqual({ name: 'n1', type: 'txt' });
    expect(out.map((p) => p.name)).not.toContain('n10');
  });

  it('reads anything but a list as no attachments', () => {
    expect(sanitizeAttachmentPreviews({ name: 'a', type: 'b' })).toEqual([]);
    expect(sanitizeAttachmentPreviews(undefined)).toEqual([]);
  });

  it('are made from attachments with the first 1,500 characters of their text', () => {
    expect(toAttachmentPreviews([{ name: 'a.pdf', type_label: 'pdf', text: 'q'.repeat(1600) }])).toEqual([
      { name: 'a.pdf', type: 'pdf', preview: 'q'.repeat(1500) },
    ]);
  });
});
