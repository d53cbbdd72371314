// The attachment list of the chat page: its limits and messages, the native records turned
// into items, pasted text, and the block of attachment texts that is copied with a prompt.
import { isRecord } from '../helpers/text';

export interface AttachmentItem {
  id: string;
  name: string;
  /** A short type label ("pdf", "docx", "md", "pasted text", ...). */
  type: string;
  /** Size in bytes. */
  size: number;
  text: string;
  truncated: boolean;
}

export interface AttachmentErrorLine {
  id: string;
  message: string;
}

export const MAX_ITEMS = 10;
export const MAX_ITEM_BYTES = 5 * 1024 * 1024;
export const MAX_TOTAL_BYTES = 10 * 1024 * 1024;
export const MAX_ERRORS = 3;

export const COUNT_MESSAGE = 'You can attach up to 10 files. Remove one to add another.';
export const NOT_READY_MESSAGE = 'Wait until the prompt is ready, then add files.';
export const UNREADABLE_MESSAGE = 'This file could not be read.';
export const PASTED_TEXT_NAME = 'Pasted text';
export const PASTED_TEXT_TYPE = 'pasted text';
export const UNNAMED_FILE = 'attachment';

/** Binary sizes as the attachment limits are written: B, whole KB, MB with one decimal. */
export function formatAttachmentSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The first limit that one more item of this size would break, as its message; null when it fits. */
export function limitMessage(items: readonly AttachmentItem[], size: number): string | null {
  if (items.length >= MAX_ITEMS) return COUNT_MESSAGE;
  if (size > MAX_ITEM_BYTES) {
    return `This file is ${formatAttachmentSize(size)}; the limit is ${formatAttachmentSize(MAX_ITEM_BYTES)} per file.`;
  }
  const total = items.reduce((sum, item) => sum + item.size, 0);
  if (total + size > MAX_TOTAL_BYTES) {
    return `Attachments can add up to ${formatAttachmentSize(MAX_TOTAL_BYTES)} in total. Remove one to add this.`;
  }
  return null;
}

/** The sentence to show for a rejected native read. */
export function rejectionText(rejection: unknown): string {
  if (isRecord(rejection) && typeof rejection.message === 'string') return rejection.message;
  if (typeof rejection === 'string' && rejection !== '') return rejection;
  return UNREADABLE_MESSAGE;
}

/** The native reader's record as an item (without its id); null when the answer is not one. */
export function fromNative(value: unknown): Omit<AttachmentItem, 'id'> | null {
  if (!isRecord(value)) return null;
  const { name, type_label, size_bytes, text, truncated } = value;
  if (typeof name !== 'string' || typeof type_label !== 'string' || typeof text !== 'string') return null;
  if (typeof size_bytes !== 'number' || !Number.isFinite(size_bytes) || size_bytes < 0) return null;
  return { name, type: type_label, size: size_bytes, text, truncated: truncated === true };
}

// Control characters a paste may carry; tab, line feed and carriage return are kept here
// (carriage returns become line feeds below).
const PASTE_CONTROLS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g;

/** Pasted text as it is kept: no control characters, LF line ends, trimmed. */
export function cleanPastedText(text: string): string {
  return text.replace(PASTE_CONTROLS, '').replace(/\r\n?/g, '\n').trim();
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** An item for pasted text, or null when nothing is left of it. */
export function pastedTextItem(text: string): Omit<AttachmentItem, 'id'> | null {
  const clean = cleanPastedText(text);
  if (clean === '') return null;
  return { name: PASTED_TEXT_NAME, type: PASTED_TEXT_TYPE, size: utf8Length(clean), text: clean, truncated: false };
}

/** A file name for the "x-file-name" header: every character outside the unreserved set percent-encoded. */
export function encodeFileName(name: string): string {
  return encodeURIComponent(name === '' ? UNNAMED_FILE : name).replace(
    /[!'()*]/g,
    (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`,
  );
}

/** A code fence longer than any run of backticks inside the text, at least three. */
export function fenceFor(text: string): string {
  const longest = (text.match(/`+/g) ?? []).reduce((max, run) => Math.max(max, run.length), 0);
  return '`'.repeat(Math.max(3, longest + 1));
}

/** The attachments' texts, each under a heading and fenced, for copying with the prompt. */
export function attachmentBlock(items: readonly Pick<AttachmentItem, 'name' | 'type' | 'text' | 'truncated'>[]): string {
  return items
    .map((item) => {
      const heading = `Attachment: ${item.name} (${item.type})${item.truncated ? ' (cut, the file is longer)' : ''}`;
      const fence = fenceFor(item.text);
      return `${heading}\n${fence}\n${item.text}\n${fence}`;
    })
    .join('\n\n');
}

/** Is the element one the user types into (the paste and keys then belong to it)? */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (target as HTMLInputElement).type;
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range', 'color'].includes(type);
  }
  const owner = target.closest('[contenteditable]');
  return owner !== null && owner.getAttribute('contenteditable')?.toLowerCase() !== 'false';
}
