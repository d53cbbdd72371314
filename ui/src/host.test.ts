import { describe, expect, it } from 'vitest';
import { BODY_PIECE, createHost, type BridgeObject } from './host';
import type { CommandName } from './protocol';

type Handler = (args: Record<string, unknown>, bytes?: string) => { ok: boolean; value: unknown } | Promise<{ ok: boolean; value: unknown }>;

// Does every string in `value` hold whole UTF-16 characters, as the app's JSON reader needs?
function readable(value: unknown): boolean {
  if (typeof value === 'string') return !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(value);
  if (value !== null && typeof value === 'object') return Object.values(value).every(readable);
  return true;
}

/** A fake native side: answers commands through the same signals as the real bridge. */
function fakeBridge(label: string, handlers: Record<string, Handler>) {
  let answer: (id: string, ok: boolean, value: string) => void = () => undefined;
  let event: (name: string, payload: string) => void = () => undefined;
  const calls: { command: string; payload: unknown; headers: unknown }[] = [];
  const bridge: BridgeObject = {
    label,
    invoke(id, command, payload, headers) {
      const p = readable(JSON.parse(payload)) ? JSON.parse(payload) : { json: {} };
      calls.push({ command, payload: p, headers: JSON.parse(headers) });
      const handler = handlers[command];
      void Promise.resolve(handler ? handler(p.json ?? {}, p.bytes) : { ok: false, value: `Command ${command} not found` }).then(
        (r) => answer(id, r.ok, JSON.stringify(r.value)),
      );
    },
    answer: { connect: (cb) => void (answer = cb) },
    event: { connect: (cb) => void (event = cb) },
  };
  return { bridge, calls, fire: (name: string, payload: unknown) => event(name, JSON.stringify(payload)) };
}

describe('host bridge', () => {
  it('answers calls by id and passes rejections through unchanged', async () => {
    const fake = fakeBridge('chat', {
      get_settings: () => ({ ok: true, value: { summon: { mode: 'chord' } } }),
      audio_start: () => ({ ok: false, value: { kind: 'no-device', message: 'No microphone.' } }),
    });
    const host = createHost(Promise.resolve(fake.bridge));
    await host.ready();
    expect(host.windowLabel()).toBe('chat');
    const [a, b] = await Promise.allSettled([host.invoke('get_settings'), host.invoke('audio_start')]);
    expect(a).toEqual({ status: 'fulfilled', value: { summon: { mode: 'chord' } } });
    expect(b).toEqual({ status: 'rejected', reason: { kind: 'no-device', message: 'No microphone.' } });
    await expect(host.invoke('nope' as CommandName)).rejects.toBe('Command nope not found');
  });

  it('sends bytes as base64 with their headers', async () => {
    let got = '';
    const fake = fakeBridge('chat', { attachment_from_bytes: (_args, bytes) => ((got = bytes ?? ''), { ok: true, value: null }) });
    const host = createHost(Promise.resolve(fake.bridge));
    await host.invoke('attachment_from_bytes', {}, { bytes: new Uint8Array([0, 255, 1]), headers: { 'x-file-name': 'a%20b.txt' } });
    expect(got).toBe(btoa(String.fromCharCode(0, 255, 1)));
    expect(fake.calls[0].headers).toEqual({ 'x-file-name': 'a%20b.txt' });
  });

  it('delivers events to listeners until they unlisten', async () => {
    const fake = fakeBridge('mascot', {});
    const host = createHost(Promise.resolve(fake.bridge));
    const got: unknown[] = [];
    const off = await host.listen('hotkey:summon', (e) => got.push(e));
    fake.fire('hotkey:summon', null);
    fake.fire('other', 1);
    off();
    fake.fire('hotkey:summon', null);
    expect(got).toEqual([{ event: 'hotkey:summon', payload: null }]);
  });

  it('emits through the host commands', async () => {
    const fake = fakeBridge('mascot', {
      'plugin:event|emit': () => ({ ok: true, value: null }),
      'plugin:event|emit_to': () => ({ ok: true, value: null }),
    });
    const host = createHost(Promise.resolve(fake.bridge));
    await host.emit('app:state', { state: 'idle', editing: false });
    await host.emitTo('chat', 'app:view', { view: 'settings' });
    expect(fake.calls.map((c) => [c.command, c.payload])).toEqual([
      ['plugin:event|emit', { json: { event: 'app:state', payload: { state: 'idle', editing: false } } }],
      ['plugin:event|emit_to', { json: { target: 'chat', event: 'app:view', payload: { view: 'settings' } } }],
    ]);
  });
});

describe('host fetch', () => {
  const cap = 'Too much request data is waiting to be sent (over 256 MiB), so this request was refused.';

  const tooMany = 'Too many requests are open at once (64), so this request was refused.';

  interface NativeFaults {
    sendFails?: string; // the proxy's send fails, and the proxy ends the request
    sendRefused?: string; // the bridge refuses the call before the proxy sees it
    pieceRefused?: string; // the bridge refuses a body piece before the proxy sees it
    readFails?: string; // reading the answer fails, and the proxy ends the request
    sendHangs?: boolean; // the answer's head never comes
    hang?: boolean; // the answer's body never comes
    room?: number; // body bytes the open requests may hold together
    slots?: number; // requests open at once
    onPiece?(): void;
    onSend?(): void;
  }

  // The native side as the page sees it: an argument the bridge cannot read (a string
  // with a lone surrogate is not JSON the app accepts) reads as an empty argument
  // object, and the proxy keeps each request open, holding its announced bytes, until it
  // is read to its end, fails or is cancelled.
  function fetchBridge(chunks: string[], opts: NativeFaults = {}) {
    const cancelled: number[] = [];
    const pieces: string[] = [];
    const open = new Map<number, { bytes: number; read: number }>();
    let nextRid = 7;
    const held = () => [...open.values()].reduce((sum, r) => sum + r.bytes, 0);
    const end = (rid: number, answer: { ok: boolean; value: unknown }) => (open.delete(rid), answer);
    const fake = fakeBridge('mascot', {
      'plugin:http|fetch': (args) => {
        if ('rid' in args) {
          opts.onPiece?.();
          if (opts.pieceRefused) return { ok: false, value: opts.pieceRefused };
          if (!open.has(args.rid as number)) return { ok: false, value: 'unknown request' };
          return pieces.push(args.body as string), { ok: true, value: args.rid };
        }
        const url = String(args.url ?? '');
        if (!url.startsWith('http://127.0.0.1:11434')) return { ok: false, value: `url not allowed on the configured scope: ${url}` };
        if (open.size >= (opts.slots ?? Infinity)) return { ok: false, value: tooMany };
        const bytes = args.bodyBytes as number;
        if (bytes > (opts.room ?? Infinity) - held()) return { ok: false, value: cap };
        open.set(nextRid, { bytes, read: 0 });
        return { ok: true, value: nextRid++ };
      },
      'plugin:http|fetch_send': (args) => {
        const rid = args.rid as number;
        opts.onSend?.();
        if (opts.sendRefused) return { ok: false, value: opts.sendRefused };
        if (!open.has(rid)) return { ok: false, value: 'unknown request' };
        if (opts.sendFails) return end(rid, { ok: false, value: opts.sendFails });
        if (opts.sendHangs) return new Promise(() => undefined);
        return { ok: true, value: { status: 200, statusText: 'OK', url: '', headers: [['content-type', 'application/json']] } };
      },
      'plugin:http|fetch_read_body': (args) => {
        const request = open.get(args.rid as number);
        if (!request) return { ok: false, value: 'unknown request' };
        if (opts.hang) return new Promise(() => undefined);
        if (opts.readFails) return end(args.rid as number, { ok: false, value: opts.readFails });
        return request.read < chunks.length
          ? { ok: true, value: { data: btoa(chunks[request.read++]), done: false } }
          : end(args.rid as number, { ok: true, value: { data: '', done: true } });
      },
      'plugin:http|fetch_cancel': (args) => (cancelled.push(args.rid as number), end(args.rid as number, { ok: true, value: null })),
    });
    return { ...fake, cancelled, pieces, open };
  }

  it('streams the body chunk by chunk into a Response', async () => {
    const fake = fetchBridge(['{"a":', '1}']);
    const host = createHost(Promise.resolve(fake.bridge));
    const r = await host.fetch('http://127.0.0.1:11434/api/chat', { method: 'POST', body: '{"x":1}', headers: { 'X-A': 'b' } });
    expect(r.status).toBe(200);
    expect(r.headers.get('content-type')).toBe('application/json');
    expect(await r.json()).toEqual({ a: 1 });
    expect(fake.calls.slice(0, 2).map((c) => c.payload)).toEqual([
      { json: { method: 'POST', url: 'http://127.0.0.1:11434/api/chat', headers: [['x-a', 'b']], bodyBytes: 7 } },
      { json: { rid: 7, body: '{"x":1}' } },
    ]);
  });

  // A character of each UTF-8 size, and all four in a row, with their bytes; the
  // four-byte one is a surrogate pair, two UTF-16 code units.
  const units: [string, string, number][] = [
    ['ASCII', 'a', 1],
    ['two-byte', '\u00e9', 2],
    ['three-byte', '\u4e2d', 3],
    ['four-byte', '\u{1F600}', 4],
    ['mixed', 'a\u00e9\u4e2d\u{1F600}', 10],
  ];

  it.each(units)('announces a body of %s characters in its UTF-8 bytes, then sends it in bounded pieces that never split one', async (_name, unit, bytes) => {
    const fake = fetchBridge([]);
    const host = createHost(Promise.resolve(fake.bridge));
    // The leading ASCII character puts a surrogate pair across the first piece's end.
    const count = BODY_PIECE + 5;
    const body = 'z' + unit.repeat(count);
    await host.fetch('http://127.0.0.1:11434/api/chat', { method: 'POST', body });
    expect(fake.calls[0].payload).toMatchObject({ json: { bodyBytes: 1 + count * bytes } });
    expect(fake.pieces.join('')).toBe(body);
    expect(fake.pieces.length).toBe(Math.ceil(body.length / BODY_PIECE));
    for (const piece of fake.pieces) {
      expect(piece.length).toBeLessThanOrEqual(BODY_PIECE);
      expect(new TextDecoder().decode(new TextEncoder().encode(piece))).toBe(piece);
    }
  });

  // The native side has room for 10 bytes: a body is weighed in bytes, never in characters.
  it.each([
    ['x'.repeat(11), false],
    ['x'.repeat(10), true],
    ['\u00e9'.repeat(6), false],
    ['\u00e9'.repeat(5), true],
    ['\u4e2d'.repeat(4), false],
    ['\u4e2d'.repeat(3) + 'x', true],
    ['\u{1F600}'.repeat(3), false],
    ['\u{1F600}'.repeat(2) + 'xx', true],
  ])('sends %j only when the native side has room for its bytes, and else none of it, failing with its sentence', async (body, fits) => {
    const fake = fetchBridge([], { room: 10 });
    const host = createHost(Promise.resolve(fake.bridge));
    const sent = host.fetch('http://127.0.0.1:11434/api/chat', { method: 'POST', body });
    if (fits) {
      expect((await sent).status).toBe(200);
      expect(fake.pieces).toEqual([body]);
    } else {
      await expect(sent).rejects.toBe(cap);
      expect(fake.calls.map((c) => c.command)).toEqual(['plugin:http|fetch']);
    }
  });

  it('refuses out-of-scope URLs with the scope text and failed sends as TypeError', async () => {
    const host = createHost(Promise.resolve(fetchBridge([]).bridge));
    await expect(host.fetch('https://example.com/')).rejects.toBe('url not allowed on the configured scope: https://example.com/');
    const failing = createHost(Promise.resolve(fetchBridge([], { sendFails: "Couldn't connect to server" }).bridge));
    await expect(failing.fetch('http://127.0.0.1:11434/api/tags')).rejects.toThrow(new TypeError("Couldn't connect to server"));
  });

  // A string body goes as a browser's fetch sends it: a lone surrogate (half of a pair
  // with no other half) becomes U+FFFD, three bytes in UTF-8, and is announced so.
  it.each([
    ['a high surrogate at the end', 'ok \uD83D', 'ok \uFFFD', 6],
    ['a high surrogate at the start', '\uD83Dok', '\uFFFDok', 5],
    ['a high surrogate in the middle', 'o\uD83Dk', 'o\uFFFDk', 5],
    ['a low surrogate at the start', '\uDE00ok', '\uFFFDok', 5],
    ['a low surrogate in the middle', 'o\uDE00k', 'o\uFFFDk', 5],
    ['a low surrogate at the end', 'ok\uDE00', 'ok\uFFFD', 5],
    ['a low surrogate before a high one', '\uDE00\uD83D', '\uFFFD\uFFFD', 6],
    ['a high surrogate where a piece ends', 'z'.repeat(BODY_PIECE - 1) + '\uD83Dz', 'z'.repeat(BODY_PIECE - 1) + '\uFFFDz', BODY_PIECE + 3],
  ])('sends a body with %s as U+FFFD', async (_name, body, sent, bytes) => {
    const fake = fetchBridge(['{}']);
    const host = createHost(Promise.resolve(fake.bridge));
    const r = await host.fetch('http://127.0.0.1:11434/api/chat', { method: 'POST', body });
    expect(await r.json()).toEqual({});
    expect(fake.calls[0].payload).toMatchObject({ json: { bodyBytes: bytes } });
    expect(fake.pieces.join('')).toBe(sent);
  });

  // Each way a request can fail, then a request that must go through. The native side
  // has one slot and room for one body of `room` bytes: a failed request that kept its
  // slot or its bytes would have the next one refused.
  const room = 2 * BODY_PIECE + 3;
  const url = 'http://127.0.0.1:11434/api/chat';
  const refused = 'This request is too large or too deeply nested, so it was refused.';
  type Failure = [string, NativeFaults, { body?: string; abort?: 'piece' | 'send' | 'read'; url?: string }, unknown];
  const failures: Failure[] = [
    ['a body with a lone surrogate', {}, { body: 'ok \uD83D' }, null],
    ['a large body ending in a lone surrogate', {}, { body: 'a'.repeat(room - 3) + '\uDE00' }, null],
    ['a URL out of scope', {}, { url: 'http://127.0.0.1:1/' }, 'url not allowed on the configured scope: http://127.0.0.1:1/'],
    ['a body past the room', {}, { body: 'a'.repeat(room + 1) }, cap],
    ['a body piece the bridge refuses', { pieceRefused: refused }, { body: 'a' }, new TypeError(refused)],
    ['a send that fails', { sendFails: "Couldn't connect to server" }, {}, new TypeError("Couldn't connect to server")],
    ['a send the bridge refuses', { sendRefused: refused }, {}, new TypeError(refused)],
    ['an answer that fails while read', { readFails: 'answer too large' }, {}, new TypeError('answer too large')],
    ['an abort while the body crosses', {}, { body: 'a'.repeat(BODY_PIECE + 1), abort: 'piece' }, 'AbortError'],
    ['an abort before the answer', { sendHangs: true }, { abort: 'send' }, 'AbortError'],
    ['an abort while the answer is read', { hang: true }, { abort: 'read' }, 'AbortError'],
  ];

  it.each(failures)('after %s, the slot and the bytes of the request are free again', async (_name, faults, request, outcome) => {
    const c = new AbortController();
    const native: NativeFaults = {
      ...faults,
      slots: 1,
      room,
      onPiece: () => request.abort === 'piece' && c.abort(),
      onSend: () => request.abort === 'send' && setTimeout(() => c.abort()),
    };
    const fake = fetchBridge(['{}'], native);
    const host = createHost(Promise.resolve(fake.bridge));
    const failed = host
      .fetch(request.url ?? url, { method: 'POST', body: request.body ?? '{}', signal: c.signal })
      .then(async (r) => {
        const text = r.text();
        if (request.abort === 'read') setTimeout(() => c.abort());
        return text;
      });
    if (outcome === null) await expect(failed).resolves.toBe('{}');
    else if (outcome === 'AbortError') await expect(failed).rejects.toMatchObject({ name: 'AbortError' });
    else if (outcome instanceof TypeError) await expect(failed).rejects.toThrow(outcome);
    else await expect(failed).rejects.toBe(outcome);

    for (const fault of Object.keys(faults) as (keyof NativeFaults)[]) delete native[fault]; // it works again
    await new Promise((res) => setTimeout(res, 0)); // the page's cancel reaches the native side
    const next = await host.fetch(url, { method: 'POST', body: 'x'.repeat(room) });
    expect(await next.json()).toEqual({});
    expect(fake.open.size).toBe(0);
  });

  it('aborting fails with AbortError and cancels the native request', async () => {
    const fake = fetchBridge([], { hang: true });
    const host = createHost(Promise.resolve(fake.bridge));
    const already = new AbortController();
    already.abort();
    await expect(host.fetch('http://127.0.0.1:11434/', { signal: already.signal })).rejects.toMatchObject({ name: 'AbortError' });

    const c = new AbortController();
    const r = await host.fetch('http://127.0.0.1:11434/api/chat', { signal: c.signal });
    const text = r.text();
    c.abort();
    await expect(text).rejects.toMatchObject({ name: 'AbortError' });
    await new Promise((res) => setTimeout(res, 0));
    expect(fake.cancelled).toEqual([7]);
  });
});
