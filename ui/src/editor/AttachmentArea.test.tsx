// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { AttachmentArea } from './AttachmentArea';
import type { AttachmentsSet } from './attachmentStore';
import type { Call, Page } from './testPage';
import { click, fakeHost, mount, settle } from './testPage';
import type { AttachmentHost } from './useAttachments';
import { useAttachments } from './useAttachments';

interface HarnessProps {
  host: AttachmentHost;
  accepting: boolean;
  send: (a: AttachmentsSet) => void;
  showArea?: boolean;
}

/** The chat page's part: the list lives in the page, the area is shown only in the chat view. */
function Harness({ host, accepting, send, showArea = true }: HarnessProps) {
  const attachments = useAttachments(host, accepting, send);
  return (
    <div className="card">
      <textarea aria-label="elsewhere" />
      {showArea && <AttachmentArea attachments={attachments} />}
    </div>
  );
}

/** What the fake reader answers: a record for known names, the native side's refusal of an unsupported kind otherwise. */
function reader(call: Call): Promise<unknown> {
  const name =
    call.command === 'attachment_from_path'
      ? String(call.args.path).split('/').pop()!
      : decodeURIComponent(String(call.options.headers?.['x-file-name']));
  if (name.endsWith('.png')) return Promise.reject({ kind: 'unsupported', message: 'This kind of file (.png) is not supported yet.' });
  const type = name.includes('.') ? name.split('.').pop()! : 'text';
  const size = call.options.bytes?.length ?? 2048;
  return Promise.resolve({ name, type_label: type, size_bytes: size, text: `text of ${name}`, truncated: name.startsWith('long') });
}

let page: Page | undefined;
afterEach(() => page?.unmount());

function setup(accepting = true) {
  const fake = fakeHost(reader);
  const sent: AttachmentsSet[] = [];
  const props = { host: fake.host, accepting, send: (a: AttachmentsSet) => sent.push(a) };
  page = mount(<Harness {...props} />);
  const setAccepting = (value: boolean) => page!.render(<Harness {...props} accepting={value} />);
  const showArea = (value: boolean) => page!.render(<Harness {...props} showArea={value} />);
  return { page, fake, sent, setAccepting, showArea };
}

function paste(data: { files?: { name: string; size: number; bytes?: Uint8Array }[]; text?: string }, target: Element = document.body) {
  const files = (data.files ?? []).map((f) => ({
    name: f.name,
    size: f.size,
    arrayBuffer: async () => (f.bytes ?? new Uint8Array(f.size)).buffer,
  }));
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', {
    value: { files, getData: (kind: string) => (kind === 'text/plain' ? (data.text ?? '') : '') },
  });
  act(() => void target.dispatchEvent(event));
  return event;
}

const chips = (page: Page) =>
  page.all('.chip').map((c) => [c.querySelector('.chip-name')!.textContent, c.querySelector('.chip-meta')!.textContent]);
const errors = (page: Page) => page.all('.attachment-error span').map((e) => e.textContent);

describe('dropping files on the window', () => {
  it('shows the overlay while files are dragged and reads dropped paths in order', async () => {
    const { page, fake, sent } = setup();
    await settle();
    await fake.fire('drag-drop:enter', { paths: ['/home/u/notes.md', '/home/u/long.pdf'] });
    const overlay = page.q('.drop-overlay')!;
    expect(overlay.textContent).toBe('Drop files to attach them');
    expect(overlay.getAttribute('role')).toBe('status');
    await fake.fire('drag-drop:over', { paths: [] });
    expect(page.q('.drop-overlay')).not.toBeNull();
    await fake.fire('drag-drop:drop', { paths: ['/home/u/notes.md', '/home/u/long.pdf', '/home/u/photo.png'] });
    expect(page.q('.drop-overlay')).toBeNull();
    await settle();
    expect(fake.calls.map((c) => [c.command, c.args])).toEqual([
      ['attachment_from_path', { path: '/home/u/notes.md' }],
      ['attachment_from_path', { path: '/home/u/long.pdf' }],
      ['attachment_from_path', { path: '/home/u/photo.png' }],
    ]);
    expect(chips(page)).toEqual([
      ['notes.md', 'md · 2 KB'],
      ['long.pdf', 'pdf · 2 KB · cut'],
    ]);
    expect(page.q('.chip-name')!.getAttribute('title')).toBe('notes.md');
    expect(page.q('.attachment-chips')!.getAttribute('aria-label')).toBe('Attachments');
    expect(errors(page)).toEqual(['This kind of file (.png) is not supported yet.']);
    expect(sent.at(-1)).toEqual({
      type: 'ATTACHMENTS_SET',
      items: [
        { name: 'notes.md', type: 'md', preview: 'text of notes.md' },
        { name: 'long.pdf', type: 'pdf', preview: 'text of long.pdf' },
      ],
    });
  });

  it('while processing, shows no overlay and asks to wait', async () => {
    const { page, fake } = setup(false);
    await settle();
    await fake.fire('drag-drop:enter', { paths: ['/a.txt'] });
    expect(page.q('.drop-overlay')).toBeNull();
    await fake.fire('drag-drop:drop', { paths: ['/a.txt'] });
    await settle();
    expect(fake.calls).toEqual([]);
    expect(errors(page)).toEqual(['Wait until the prompt is ready, then add files.']);
    const line = page.q('.attachment-error')!;
    expect(line.getAttribute('role')).toBe('alert');
    click(line.querySelector('[aria-label="Dismiss"]')!);
    expect(page.q('.attachment-error')).toBeNull();
  });

  it('a leave clears the overlay', async () => {
    const { page, fake } = setup();
    await settle();
    await fake.fire('drag-drop:enter', { paths: ['/a.txt'] });
    await fake.fire('drag-drop:leave', null);
    expect(page.q('.drop-overlay')).toBeNull();
  });
});

describe('pasting', () => {
  it('sends pasted files as bytes with the encoded name, after the limit checks', async () => {
    const { page, fake } = setup();
    const bytes = new TextEncoder().encode('hello');
    const event = paste({ files: [{ name: 'résumé.md', size: bytes.length, bytes }, { name: 'huge.txt', size: 6_000_000 }, { name: '', size: 3 }] });
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(fake.calls.map((c) => [c.command, c.options.headers, c.options.bytes?.length])).toEqual([
      ['attachment_from_bytes', { 'x-file-name': 'r%C3%A9sum%C3%A9.md' }, 5],
      ['attachment_from_bytes', { 'x-file-name': 'attachment' }, 3],
    ]);
    expect(new TextDecoder().decode(fake.calls[0].options.bytes)).toBe('hello');
    expect(chips(page)).toEqual([
      ['résumé.md', 'md · 5 B'],
      ['attachment', 'text · 3 B'],
    ]);
    expect(errors(page)).toEqual(['This file is 5.7 MB; the limit is 5.0 MB per file.']);
  });

  it('turns pasted text into an item and leaves blank text to the default paste', () => {
    const { page } = setup();
    expect(paste({ text: ' \n ' }).defaultPrevented).toBe(false);
    expect(page.all('.chip')).toEqual([]);
    expect(paste({ text: 'a\r\nb' }).defaultPrevented).toBe(true);
    expect(chips(page)).toEqual([['Pasted text', 'pasted text · 3 B']]);
  });

  it('leaves pastes into editable elements and pastes while not accepting alone', () => {
    const { page, setAccepting } = setup();
    const area = page.byLabel<HTMLTextAreaElement>('elsewhere');
    area.focus();
    expect(paste({ text: 'typed' }, area).defaultPrevented).toBe(false);
    area.blur();
    setAccepting(false);
    expect(paste({ text: 'later' }).defaultPrevented).toBe(false);
    expect(page.all('.chip')).toEqual([]);
  });

  it('renders names and texts as text, never markup', () => {
    const { page } = setup();
    paste({ text: '<img src=x onerror=alert(1)>' });
    expect(page.q('img')).toBeNull();
  });
});

describe('the list', () => {
  it('removes a chip and tells the controller; a clear from the controller empties silently', async () => {
    const { page, fake, sent } = setup();
    await settle();
    paste({ text: 'one' });
    paste({ text: 'two' });
    click(page.byLabel('Remove Pasted text'));
    expect(chips(page)).toHaveLength(1);
    expect(sent.at(-1)).toEqual({ type: 'ATTACHMENTS_SET', items: [{ name: 'Pasted text', type: 'pasted text', preview: 'two' }] });
    await fake.fire('drag-drop:drop', { paths: ['/x.png'] });
    await settle();
    const before = sent.length;
    await fake.fire('app:attachments-clear');
    expect(page.all('.chip')).toEqual([]);
    expect(page.all('.attachment-error')).toEqual([]);
    expect(sent).toHaveLength(before);
  });

  it('refuses an eleventh file without calling the reader', async () => {
    const { page, fake } = setup();
    await settle();
    for (let i = 0; i < 10; i++) paste({ text: `t${i}` });
    await fake.fire('drag-drop:drop', { paths: ['/eleven.txt'] });
    await settle();
    expect(fake.calls).toEqual([]);
    expect(errors(page)).toEqual(['You can attach up to 10 files. Remove one to add another.']);
  });

  it('keeps the list while the area is not shown', () => {
    const { page, showArea } = setup();
    paste({ text: 'kept' });
    showArea(false);
    expect(page.all('.chip')).toEqual([]);
    paste({ text: 'added meanwhile' });
    showArea(true);
    expect(chips(page)).toHaveLength(2);
  });
});
