// The chat page's attachment list over the page's lifetime: the one-at-a-time queue of native
// reads, the limit checks against the list as the previous read left it, errors and dragging.
import type { AttachmentPreview } from '../pipeline/attachments';
import { toAttachmentPreviews } from '../session/previews';
import type { AttachmentErrorLine, AttachmentItem } from './attachments';
import {
  MAX_ERRORS,
  NOT_READY_MESSAGE,
  UNREADABLE_MESSAGE,
  fromNative,
  limitMessage,
  pastedTextItem,
  rejectionText,
} from './attachments';

export interface AttachmentsSet {
  type: 'ATTACHMENTS_SET';
  items: AttachmentPreview[];
}

/** What the list needs from outside: the native reader and the way to the controller. */
export interface AttachmentPorts {
  fromPath(path: string): Promise<unknown>;
  fromBytes(bytes: Uint8Array, name: string): Promise<unknown>;
  send(action: AttachmentsSet): void;
}

/** A pasted file: its name and size are known before its bytes are read. */
export interface PastedFile {
  name: string;
  size: number;
  bytes(): Promise<Uint8Array>;
}

export interface AttachmentView {
  items: readonly AttachmentItem[];
  errors: readonly AttachmentErrorLine[];
  dragging: boolean;
}

export class AttachmentStore {
  private counter = 0;
  private view: AttachmentView = { items: [], errors: [], dragging: false };
  private readonly listeners = new Set<() => void>();
  private queue: Promise<void> = Promise.resolve();
  private accepting = false;
  private dragHasPaths = false;

  constructor(private readonly ports: AttachmentPorts) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AttachmentView => this.view;

  /** Settles when every queued read has finished. */
  idle(): Promise<void> {
    return this.queue;
  }

  setAccepting(accepting: boolean): void {
    this.accepting = accepting;
  }

  dragEnter(paths: readonly string[]): void {
    this.dragHasPaths = paths.length > 0;
    this.setDragging(this.accepting && this.dragHasPaths);
  }

  dragOver(): void {
    this.setDragging(this.accepting && this.dragHasPaths);
  }

  dragLeave(): void {
    this.dragHasPaths = false;
    this.setDragging(false);
  }

  drop(paths: readonly string[]): void {
    this.dragLeave();
    if (paths.length === 0) return;
    if (!this.accepting) {
      this.addError(NOT_READY_MESSAGE);
      return;
    }
    for (const path of paths) this.addPath(path);
  }

  addPath(path: string): void {
    this.enqueue(async () => {
      // Only the count can fail before the size is known.
      const refused = limitMessage(this.view.items, 0);
      if (refused !== null) {
        this.addError(refused);
        return;
      }
      await this.read(() => this.ports.fromPath(path));
    });
  }

  addFile(file: PastedFile): void {
    this.enqueue(async () => {
      const refused = limitMessage(this.view.items, file.size);
      if (refused !== null) {
        this.addError(refused);
        return;
      }
      let bytes: Uint8Array;
      try {
        bytes = await file.bytes();
      } catch {
        // The browser's own reading error is no sentence for the user.
        this.addError(UNREADABLE_MESSAGE);
        return;
      }
      await this.read(() => this.ports.fromBytes(bytes, file.name));
    });
  }

  /** Pasted plain text; answers whether it became an item candidate (false when nothing is left of it). */
  addText(text: string): boolean {
    const item = pastedTextItem(text);
    if (item === null) return false;
    this.add(item);
    return true;
  }

  remove(id: string): void {
    const items = this.view.items.filter((item) => item.id !== id);
    if (items.length === this.view.items.length) return;
    this.update({ items });
    this.tellController();
  }

  dismiss(id: string): void {
    this.update({ errors: this.view.errors.filter((e) => e.id !== id) });
  }

  /** The controller cleared the session: nothing is sent back. */
  clear(): void {
    this.update({ items: [], errors: [] });
  }

  private async read(call: () => Promise<unknown>): Promise<void> {
    let answer: unknown;
    try {
      answer = await call();
    } catch (rejection) {
      this.addError(rejectionText(rejection));
      return;
    }
    const item = fromNative(answer);
    if (item === null) this.addError(UNREADABLE_MESSAGE);
    else this.add(item);
  }

  /** The adding rule: checked against the list as it stands now. */
  private add(item: Omit<AttachmentItem, 'id'>): void {
    const refused = limitMessage(this.view.items, item.size);
    if (refused !== null) {
      this.addError(refused);
      return;
    }
    this.update({ items: [...this.view.items, { id: this.nextId(), ...item }] });
    this.tellController();
  }

  private enqueue(job: () => Promise<void>): void {
    // A failed job must not stop the ones after it.
    this.queue = this.queue.then(job).catch(() => this.addError(UNREADABLE_MESSAGE));
  }

  private addError(message: string): void {
    this.update({ errors: [...this.view.errors, { id: this.nextId(), message }].slice(-MAX_ERRORS) });
  }

  private setDragging(dragging: boolean): void {
    if (dragging !== this.view.dragging) this.update({ dragging });
  }

  private tellController(): void {
    const items = toAttachmentPreviews(
      this.view.items.map((item) => ({ name: item.name, type_label: item.type, text: item.text })),
    );
    this.ports.send({ type: 'ATTACHMENTS_SET', items });
  }

  private nextId(): string {
    this.counter += 1;
    return `a${this.counter}`;
  }

  private update(change: Partial<AttachmentView>): void {
    this.view = { ...this.view, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
