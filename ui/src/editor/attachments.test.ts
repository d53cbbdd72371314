import { describe, expect, it } from 'vitest';
import type { AttachmentItem } from './attachments';
import {
  attachmentBlock,
  cleanPastedText,
  encodeFileName,
  fenceFor,
  formatAttachmentSize,
  fromNative,
  limitMessage,
  pastedTextItem,
  rejectionText,
} from './attachments';

const MiB = 1024 * 1024;
const item = (size: number, i = 0): AttachmentItem => ({ id: `a${i}`, name: 'f', type: 'txt', size, text: 'x', truncated: false });
const list = (...sizes: number[]) => sizes.map(item);

const COUNT = 'You can attach up to 10 files. Remove one to add another.';
const TOTAL = 'Attachments can add up to 10.0 MB in total. Remove one to add this.';

describe('attachment size format', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [5 * MiB, '5.0 MB'],
    [6_000_000, '5.7 MB'],
    [10 * MiB, '10.0 MB'],
  ])('%i bytes read %s', (bytes, text) => expect(formatAttachmentSize(bytes)).toBe(text));
});

describe('attachment limits', () => {
  it.each<[string, AttachmentItem[], number, string | null]>([
    ['an empty list takes a file', [], 100, null],
    ['nine items take a tenth', list(...Array(9).fill(1)), 1, null],
    ['ten items take no more, even an empty one', list(...Array(10).fill(1)), 0, COUNT],
    ['the count is checked before the size', list(...Array(10).fill(1)), 6_000_000, COUNT],
    ['exactly 5 MiB passes', [], 5 * MiB, null],
    ['one byte over 5 MiB', [], 5 * MiB + 1, 'This file is 5.0 MB; the limit is 5.0 MB per file.'],
    ['a 6,000,000-byte file', [], 6_000_000, 'This file is 5.7 MB; the limit is 5.0 MB per file.'],
    ['the size is checked before the total', list(5 * MiB, 5 * MiB), 6_000_000, 'This file is 5.7 MB; the limit is 5.0 MB per file.'],
    ['4 + 4 + 2 MiB is exactly the total', list(4 * MiB, 4 * MiB), 2 * MiB, null],
    ['one byte over the total', list(4 * MiB, 4 * MiB, 2 * MiB), 1, TOTAL],
  ])('%s', (_, items, size, message) => expect(limitMessage(items, size)).toBe(message));
});

describe('rejection text', () => {
  it.each<[unknown, string]>([
    [{ kind: 'folder', message: 'Folders cannot be attached. Drop the files themselves.' }, 'Folders cannot be attached. Drop the files themselves.'],
    [{ kind: 'x', message: '' }, ''],
    ['Command attachment_from_path not found', 'Command attachment_from_path not found'],
    ['', 'This file could not be read.'],
    [{ kind: 'x', message: 3 }, 'This file could not be read.'],
    [null, 'This file could not be read.'],
    [new Error('boom'), 'boom'],
  ])('%j gives %j', (rejection, text) => expect(rejectionText(rejection)).toBe(text));
});

describe('native records', () => {
  it('maps the reader record onto an item', () => {
    expect(fromNative({ name: 'a.pdf', type_label: 'pdf', size_bytes: 12, text: 'hi', truncated: true })).toEqual({
      name: 'a.pdf',
      type: 'pdf',
      size: 12,
      text: 'hi',
      truncated: true,
    });
  });
  it.each([null, 'text', { name: 'a', type_label: 'txt', text: 'x' }, { name: 'a', type_label: 'txt', size_bytes: -1, text: 'x' }])(
    'refuses the malformed answer %j',
    (value) => expect(fromNative(value)).toBeNull(),
  );
});

describe('pasted text', () => {
  it.each([
    ['a\r\nb', 'a\nb'],
    ['a\rb', 'a\nb'],
    ['  \tkeep\ttabs\t ', 'keep\ttabs'],
    ['x\u0000\u0007\u0008\u000B\u000C\u000E\u001F\u007Fy', 'xy'],
    ['\u0001 \n', ''],
    ['é\u200bü', 'é\u200bü'],
  ])('%j is kept as %j', (raw, clean) => expect(cleanPastedText(raw)).toBe(clean));

  it('becomes an item sized in UTF-8 bytes', () => {
    expect(pastedTextItem('a\r\nb')).toEqual({ name: 'Pasted text', type: 'pasted text', size: 3, text: 'a\nb', truncated: false });
    expect(pastedTextItem('€')?.size).toBe(3);
    expect(pastedTextItem(' \u0002\r\n ')).toBeNull();
  });
});

describe('file name header', () => {
  it.each([
    ['résumé.md', 'r%C3%A9sum%C3%A9.md'],
    ["it's (1)!*.txt", 'it%27s%20%281%29%21%2A.txt'],
    ['a-b_c.d~e', 'a-b_c.d~e'],
    ['100%.txt', '100%25.txt'],
    ['', 'attachment'],
  ])('%j is sent as %j', (name, header) => expect(encodeFileName(name)).toBe(header));
});

describe('attachment block', () => {
  it.each([
    ['plain', '```'],
    ['a ``` b', '````'],
    ['five ````` here, two `` there', '``````'],
  ])('%j is fenced with %j', (text, fence) => expect(fenceFor(text)).toBe(fence));

  it('heads, fences and joins the items in list order', () => {
    const block = attachmentBlock([
      { name: 'notes.md', type: 'md', text: 'line 1\nline 2', truncated: false },
      { name: 'big.pdf', type: 'pdf', text: 'has ``` inside', truncated: true },
    ]);
    expect(block).toBe(
      'Attachment: notes.md (md)\n```\nline 1\nline 2\n```\n\n' +
        'Attachment: big.pdf (pdf) (cut, the file is longer)\n````\nhas ``` inside\n````',
    );
  });
});
