import { describe, expect, it } from 'vitest';
import type { AttachmentPorts, AttachmentsSet, PastedFile } from './attachmentStore';
import { AttachmentStore } from './attachmentStore';

const MiB = 1024 * 1024;

interface Deferred {
  resolve(v: unknown): void;
  reject(e: unknown): void;
}

/** A native reader whose answers the test gives by hand, one call at a time. */
function fakeNative() {
  const calls: string[] = [];
  const pending: Deferred[] = [];
  const sent: AttachmentsSet[] = [];
  const answer = () =>
    new Promise((resolve, reject) => {
      pending.push({ resolve, reject });
    });
  const ports: AttachmentPorts = {
    fromPath: (path) => {
      calls.push(`path ${path}`);
      return answer();
    },
    fromBytes: (bytes, name) => {
      calls.push(`bytes ${name} ${bytes.length}`);
      return answer();
    },
    send: (action) => sent.push(action),
  };
  return { ports, calls, pending, sent };
}

const record = (name: string, size: number, text = 'text', truncated = false) => ({
  name,
  type_label: name.split('.').pop(),
  size_bytes: size,
  text,
  truncated,
});

const file = (name: string, size: number): PastedFile => ({ name, size, bytes: async () => new Uint8Array(size) });

const flush = () => new Promise((r) => setTimeout(r, 0));

function accepting(ports: AttachmentPorts) {
  const store = new AttachmentStore(ports);
  store.setAccepting(true);
  return store;
}

describe('attachment queue', () => {
  it('reads one file at a time, in order, and goes on after a failure', async () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    store.drop(['/a.txt', '/b.txt']);
    store.addFile(file('c.md', 5));
    await flush();
    expect(native.calls).toEqual(['path /a.txt']);
    native.pending[0].reject({ kind: 'unreadable', message: 'This file could not be found.' });
    await flush();
    expect(native.calls).toEqual(['path /a.txt', 'path /b.txt']);
    native.pending[1].resolve(record('b.txt', 10));
    await flush();
    expect(native.calls).toEqual(['path /a.txt', 'path /b.txt', 'bytes c.md 5']);
    native.pending[2].resolve(record('c.md', 5, 'x'.repeat(2000)));
    await store.idle();

    const view = store.getSnapshot();
    expect(view.errors).toEqual([{ id: 'a1', message: 'This file could not be found.' }]);
    expect(view.items.map((i) => [i.id, i.name, i.type, i.size])).toEqual([
      ['a2', 'b.txt', 'txt', 10],
      ['a3', 'c.md', 'md', 5],
    ]);
    expect(native.sent).toEqual([
      { type: 'ATTACHMENTS_SET', items: [{ name: 'b.txt', type: 'txt', preview: 'text' }] },
      {
        type: 'ATTACHMENTS_SET',
        items: [
          { name: 'b.txt', type: 'txt', preview: 'text' },
          { name: 'c.md', type: 'md', preview: 'x'.repeat(1500) },
        ],
      },
    ]);
  });

  it('checks the count before reading a dropped path', async () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    for (let i = 0; i < 10; i++) store.addText(`item ${i}`);
    store.drop(['/eleven.txt']);
    await store.idle();
    expect(native.calls).toEqual([]);
    expect(store.getSnapshot().errors.map((e) => e.message)).toEqual([
      'You can attach up to 10 files. Remove one to add another.',
    ]);
  });

  it('checks all limits before sending a pasted file', async () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    store.addFile(file('big.bin', 6_000_000));
    await store.idle();
    expect(native.calls).toEqual([]);
    expect(store.getSnapshot().errors.map((e) => e.message)).toEqual([
      'This file is 5.7 MB; the limit is 5.0 MB per file.',
    ]);
  });

  it('checks the answer against the list as the previous read left it', async () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    store.drop(['/1', '/2', '/3', '/4']);
    const sizes = [4 * MiB, 4 * MiB, 2 * MiB, 1];
    for (let i = 0; i < 4; i++) {
      await flush();
      native.pending[i].resolve(record(`f${i}.txt`, sizes[i]));
    }
    await store.idle();
    expect(store.getSnapshot().items.map((i) => i.size)).toEqual([4 * MiB, 4 * MiB, 2 * MiB]);
    expect(store.getSnapshot().errors.map((e) => e.message)).toEqual([
      'Attachments can add up to 10.0 MB in total. Remove one to add this.',
    ]);
    expect(native.sent).toHaveLength(3);
  });

  it('shows a pasted file the page cannot read as unreadable and goes on', async () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    store.addFile({ name: 'gone.txt', size: 4, bytes: () => Promise.reject(new DOMException('NotReadableError: x')) });
    store.addFile(file('next.txt', 4));
    await flush();
    native.pending[0].resolve(record('next.txt', 4));
    await store.idle();
    expect(native.calls).toEqual(['bytes next.txt 4']);
    expect(store.getSnapshot().errors.map((e) => e.message)).toEqual(['This file could not be read.']);
    expect(store.getSnapshot().items.map((i) => i.name)).toEqual(['next.txt']);
  });

  it('shows a malformed answer as an unreadable file', async () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    store.addPath('/x');
    await flush();
    native.pending[0].resolve({ nothing: true });
    await store.idle();
    expect(store.getSnapshot().errors.map((e) => e.message)).toEqual(['This file could not be read.']);
  });
});

describe('attachment list', () => {
  it('keeps the three newest errors, each with its own id from the shared counter', () => {
    const store = new AttachmentStore(fakeNative().ports);
    store.addText('first');
    for (let i = 0; i < 4; i++) store.drop(['/x']);
    store.addText('second');
    expect(store.getSnapshot().items.map((i) => i.id)).toEqual(['a1', 'a6']);
    expect(store.getSnapshot().errors.map((e) => e.id)).toEqual(['a3', 'a4', 'a5']);
  });

  it('removes items and errors on request and tells the controller only of removals', () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    store.addText('one');
    store.addText('two');
    store.setAccepting(false);
    store.drop(['/late']);
    native.sent.length = 0;
    const [first] = store.getSnapshot().items;
    store.remove(first.id);
    expect(store.getSnapshot().items.map((i) => i.text)).toEqual(['two']);
    expect(native.sent).toEqual([{ type: 'ATTACHMENTS_SET', items: [{ name: 'Pasted text', type: 'pasted text', preview: 'two' }] }]);
    store.dismiss(store.getSnapshot().errors[0].id);
    expect(store.getSnapshot().errors).toEqual([]);
    store.addText('three');
    native.sent.length = 0;
    store.clear();
    expect(store.getSnapshot()).toMatchObject({ items: [], errors: [] });
    expect(native.sent).toEqual([]);
  });

  it('ignores pasted text with nothing left after cleaning', () => {
    const native = fakeNative();
    const store = accepting(native.ports);
    expect(store.addText(' \u0001\r\n')).toBe(false);
    expect(store.getSnapshot().items).toEqual([]);
    expect(native.sent).toEqual([]);
  });
});

describe('dragging files over the window', () => {
  it.each<[string, boolean, string[], boolean]>([
    ['files while accepting', true, ['/a'], true],
    ['no paths while accepting', true, [], false],
    ['files while not accepting', false, ['/a'], false],
  ])('%s', (_, accepts, paths, dragging) => {
    const store = new AttachmentStore(fakeNative().ports);
    store.setAccepting(accepts);
    store.dragEnter(paths);
    expect(store.getSnapshot().dragging).toBe(dragging);
    store.dragOver();
    expect(store.getSnapshot().dragging).toBe(dragging);
    store.dragLeave();
    expect(store.getSnapshot().dragging).toBe(false);
  });

  it('recomputes the flag when the accepted states change under the drag', () => {
    const store = new AttachmentStore(fakeNative().ports);
    store.setAccepting(false);
    store.dragEnter(['/a']);
    store.setAccepting(true);
    store.dragOver();
    expect(store.getSnapshot().dragging).toBe(true);
  });

  it('a drop while not accepting adds the wait message and reads nothing', async () => {
    const native = fakeNative();
    const store = new AttachmentStore(native.ports);
    store.dragEnter(['/a']);
    store.drop(['/a']);
    store.drop([]);
    await store.idle();
    expect(native.calls).toEqual([]);
    expect(store.getSnapshot()).toMatchObject({
      dragging: false,
      errors: [{ message: 'Wait until the prompt is ready, then add files.' }],
    });
  });
});
