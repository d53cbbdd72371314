// Connects the page's attachment list to the host: native reads, the window's file drag and
// drop, the page's paste, and the controller's clear.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { isBlank } from '../helpers/text';
import type { Host } from '../host';
import { encodeFileName, isEditableTarget } from './attachments';
import type { AttachmentsSet, AttachmentView } from './attachmentStore';
import { AttachmentStore } from './attachmentStore';

export type AttachmentHost = Pick<Host, 'invoke' | 'listen'>;

export interface Attachments extends AttachmentView {
  store: AttachmentStore;
}

/** Native drag events of this window; each carries the local paths the drag holds. */
export const DRAG_EVENTS = {
  enter: 'drag-drop:enter',
  over: 'drag-drop:over',
  leave: 'drag-drop:leave',
  drop: 'drag-drop:drop',
} as const;

function pathsOf(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
}

/**
 * The chat page's attachments. Call it once in the page's top component so the list outlives
 * view changes; `accepting` is true in the states that take files, `send` posts an `app:event`.
 */
export function useAttachments(host: AttachmentHost, accepting: boolean, send: (action: AttachmentsSet) => void): Attachments {
  const sendRef = useRef(send);
  sendRef.current = send;
  const [store] = useState(
    () =>
      new AttachmentStore({
        fromPath: (path) => host.invoke('attachment_from_path', { path }),
        fromBytes: (bytes, name) =>
          host.invoke('attachment_from_bytes', {}, { bytes, headers: { 'x-file-name': encodeFileName(name) } }),
        send: (action) => sendRef.current(action),
      }),
  );
  store.setAccepting(accepting);

  useEffect(() => {
    const offs = [
      host.listen(DRAG_EVENTS.enter, (e) => store.dragEnter(pathsOf(e.payload))),
      host.listen(DRAG_EVENTS.over, () => store.dragOver()),
      host.listen(DRAG_EVENTS.leave, () => store.dragLeave()),
      host.listen(DRAG_EVENTS.drop, (e) => store.drop(pathsOf(e.payload))),
      host.listen('app:attachments-clear', () => store.clear()),
    ];
    return () => offs.forEach((off) => void off.then((stop) => stop()));
  }, [host, store]);

  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (!accepting || isEditableTarget(document.activeElement) || isEditableTarget(e.target)) return;
      const data = e.clipboardData;
      if (!data) return;
      const files = Array.from(data.files ?? []);
      if (files.length > 0) {
        e.preventDefault();
        for (const file of files) {
          store.addFile({ name: file.name, size: file.size, bytes: async () => new Uint8Array(await file.arrayBuffer()) });
        }
        return;
      }
      const text = data.getData('text/plain');
      if (isBlank(text)) return;
      e.preventDefault();
      store.addText(text);
    };
    document.addEventListener('paste', onPaste);
    return () => document.removeEventListener('paste', onPaste);
  }, [accepting, store]);

  const view = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return { ...view, store };
}
