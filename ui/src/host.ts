// The only module that touches the transport between the pages and the native
// side: commands, events, the window label, dragging, the native fetch proxy,
// the app version, login autostart and the file dialogs.

import type { AnswerOf, ArgsOf, CommandName, DialogFilter, EventName, Events } from './protocol';

/** The native object each web view exposes over the Qt web channel. */
export interface BridgeObject {
  label: string;
  invoke(id: string, command: string, payload: string, headers: string): void;
  answer: { connect(cb: (id: string, ok: boolean, value: string) => void): void };
  event: { connect(cb: (name: string, payload: string) => void): void };
}

export interface HostEvent<T> {
  event: string;
  payload: T;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
  /** Raw bytes sent instead of JSON arguments (they travel as base64). */
  bytes?: Uint8Array;
}

export type { DialogFilter } from './protocol';

type Listener = (e: HostEvent<unknown>) => void;

function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

// A request body crosses to the native side in pieces of at most this many UTF-16
// code units: the app then never holds one large message of it.
export const BODY_PIECE = 1 << 20;

// Where the piece of `text` from `start`, of at most `size` code units, ends: never
// between the halves of a surrogate pair.
function pieceEnd(text: string, start: number, size = BODY_PIECE): number {
  const end = Math.min(start + size, text.length);
  return end < text.length && (text.charCodeAt(end - 1) & 0xfc00) === 0xd800 ? end - 1 : end;
}

// A body's size is counted in pieces of this many code units, each encoded into one
// small buffer: the page never holds a copy of a large body to weigh it.
const COUNT_PIECE = 1 << 16;

// The size of `text` in UTF-8, as the native side holds it. One UTF-16 code unit takes
// at most three bytes (a surrogate pair, two units, takes four).
function utf8Length(text: string): number {
  const scratch = new Uint8Array(3 * Math.min(text.length, COUNT_PIECE));
  const encoder = new TextEncoder();
  let bytes = 0;
  for (let start = 0; start < text.length; ) {
    const end = pieceEnd(text, start, COUNT_PIECE);
    bytes += encoder.encodeInto(text.slice(start, end), scratch).written;
    start = end;
  }
  return bytes;
}

// Half of a surrogate pair without its other half.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

// `text` as a browser's fetch sends a string body: a lone surrogate becomes U+FFFD, as the
// UTF-8 count above already weighs it. The app's JSON reader refuses a lone surrogate, so
// a message holding one would reach it as no message at all.
function wellFormed(text: string): string {
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

export function createHost(bridgeReady: Promise<BridgeObject>) {
  // Ids are unique per page load: an answer to a call of an earlier load of the
  // page must not settle a call of this one.
  const session = Math.random().toString(36).slice(2);
  let nextId = 1;
  let label = '';
  const pending = new Map<string, { resolve(v: unknown): void; reject(e: unknown): void }>();
  const listeners = new Map<string, Set<Listener>>();

  const ready = bridgeReady.then((bridge) => {
    label = bridge.label;
    bridge.answer.connect((id, ok, value) => {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      const parsed = value === '' ? null : JSON.parse(value);
      if (ok) call.resolve(parsed);
      else call.reject(parsed);
    });
    bridge.event.connect((name, payload) => {
      const set = listeners.get(name);
      if (!set) return;
      const parsed = payload === '' ? null : JSON.parse(payload);
      for (const cb of [...set]) cb({ event: name, payload: parsed });
    });
    return bridge;
  });

  async function invoke<K extends CommandName>(
    command: K,
    args: ArgsOf<K> | Record<string, never> = {},
    options: InvokeOptions = {},
  ): Promise<AnswerOf<K>> {
    const bridge = await ready;
    const id = `${session}:${nextId++}`;
    const payload = options.bytes ? { bytes: toBase64(options.bytes) } : { json: args };
    return new Promise<AnswerOf<K>>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      bridge.invoke(id, command, JSON.stringify(payload), JSON.stringify(options.headers ?? {}));
    });
  }

  async function listen<K extends EventName>(event: K, cb: (e: HostEvent<Events[K]>) => void): Promise<() => void> {
    await ready;
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const listener = cb as Listener;
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  async function hostFetch(url: string, init: RequestInit = {}): Promise<Response> {
    const signal = init.signal ?? undefined;
    if (signal?.aborted) throw abortError();
    const headers: [string, string][] = [];
    new Headers(init.headers).forEach((value, key) => headers.push([key, value]));
    const body = init.body == null ? '' : typeof init.body === 'string' ? init.body : String(init.body);
    // The native side makes room for the body's bytes, or refuses, before any of it crosses.
    const rid = await invoke('plugin:http|fetch', {
      method: init.method ?? 'GET',
      url,
      headers,
      bodyBytes: utf8Length(body),
    });
    // Every way the request fails ends it on the native side too, where it holds one of
    // the open requests and its share of the bytes. Ending one that is gone is harmless.
    const release = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
    // A native failure reads like the browser's own fetch failure: a TypeError.
    const failure = (e: unknown) => new TypeError(typeof e === 'string' ? e : String(e));
    try {
      // A piece never ends between the halves of a pair, so a surrogate lone in a piece is
      // lone in the body.
      for (let start = 0; start < body.length && !signal?.aborted; ) {
        const end = pieceEnd(body, start);
        await invoke('plugin:http|fetch', { rid, body: wellFormed(body.slice(start, end)) });
        start = end;
      }
    } catch (e) {
      release();
      throw failure(e);
    }
    if (signal?.aborted) {
      release();
      throw abortError();
    }
    let aborted = false;
    const abortedPromise = new Promise<never>((_, reject) => {
      signal?.addEventListener(
        'abort',
        () => {
          aborted = true;
          release();
          reject(abortError());
        },
        { once: true },
      );
    });
    abortedPromise.catch(() => undefined);
    const raceAbort = <T>(p: Promise<T>): Promise<T> =>
      Promise.race([
        p.catch((e: unknown) => {
          if (aborted) throw abortError();
          release();
          throw failure(e);
        }),
        abortedPromise,
      ]);
    const head = await raceAbort(invoke('plugin:http|fetch_send', { rid }));
    const stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const chunk = await raceAbort(invoke('plugin:http|fetch_read_body', { rid }));
          if (chunk.done) {
            controller.close();
          } else {
            controller.enqueue(fromBase64(chunk.data));
          }
        } catch (e) {
          controller.error(e);
        }
      },
      cancel() {
        void invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
      },
    });
    const nullBody = head.status === 204 || head.status === 205 || head.status === 304;
    if (nullBody) void invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => undefined);
    return new Response(nullBody ? null : stream, {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
    });
  }

  return {
    ready: () => ready.then(() => undefined),
    /** The label of this page's window ("mascot" or "chat"); valid after ready(). */
    windowLabel: () => label,
    invoke,
    listen,
    emit: <K extends EventName>(event: K, payload: Events[K] | null = null) =>
      invoke('plugin:event|emit', { event, payload }),
    emitTo: <K extends EventName>(target: string, event: K, payload: Events[K] | null = null) =>
      invoke('plugin:event|emit_to', { target, event, payload }),
    startDragging: () => invoke('plugin:window|start_dragging'),
    fetch: hostFetch,
    version: () => invoke('plugin:app|version'),
    autostart: {
      enable: () => invoke('plugin:autostart|enable'),
      disable: () => invoke('plugin:autostart|disable'),
      isEnabled: () => invoke('plugin:autostart|is_enabled'),
    },
    dialog: {
      open: (options: { multiple?: boolean; filters?: DialogFilter[] } = {}) =>
        invoke('plugin:dialog|open', { options }),
      save: (options: { defaultPath?: string; filters?: DialogFilter[] } = {}) =>
        invoke('plugin:dialog|save', { options }),
      message: (message: string, options: { title?: string } = {}) =>
        invoke('plugin:dialog|message', { message, options }),
    },
  };
}

export type Host = ReturnType<typeof createHost>;

interface QtWindow {
  qt?: { webChannelTransport: unknown };
  QWebChannel?: new (transport: unknown, cb: (channel: { objects: { kavo: BridgeObject } }) => void) => unknown;
}

function qtBridge(): Promise<BridgeObject> {
  return new Promise((resolve, reject) => {
    const w: QtWindow = globalThis as typeof globalThis & QtWindow;
    if (!w.qt || !w.QWebChannel) {
      reject(new Error('The native bridge is not available.'));
      return;
    }
    new w.QWebChannel(w.qt.webChannelTransport, (channel) => resolve(channel.objects.kavo));
  });
}

let appHost: Host | undefined;

/** The app's host, connected to the native side on first use. */
export function host(): Host {
  return (appHost ??= createHost(qtBridge()));
}
