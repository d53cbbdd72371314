// Stamps put into the app's pages over the debugging port: every command the
// mascot page's controller sends (read off the web channel's transport), the K
// key and the published states in the chat page, and the first frame painted
// after the prompt appears. Times are wall-clock milliseconds, like the bench's.

const STAMP = `const stamp = (r) => (globalThis.__bench ??= []).push({ ...r, at: performance.timeOrigin + performance.now() });`;

const MASCOT = `(() => {
  ${STAMP}
  const t = qt.webChannelTransport;
  const open = new Map();
  const send = t.send.bind(t);
  t.send = (text) => {
    const m = JSON.parse(text);
    if (Array.isArray(m.args) && m.args.length === 4) open.set(m.args[0], { command: m.args[1], start: performance.timeOrigin + performance.now() });
    return send(text);
  };
  const receive = t.onmessage;
  t.onmessage = (message) => {
    const m = JSON.parse(message.data);
    const call = Array.isArray(m.args) ? open.get(m.args[0]) : undefined;
    if (call) {
      open.delete(m.args[0]);
      (globalThis.__bench ??= []).push({ kind: 'call', ...call, end: performance.timeOrigin + performance.now() });
    }
    return receive(message);
  };
  return true;
})()`;

const CHAT = `(() => {
  ${STAMP}
  window.addEventListener('keydown', (e) => { if (e.key === 'k') stamp({ kind: 'key' }); }, true);
  __kavoHost.listen('app:state', (e) => stamp({ kind: 'state', state: e.payload.state }));
  __kavoHost.listen('app:transcript', (e) => { if (e.payload.partial || e.payload.segments.length) stamp({ kind: 'text' }); });
  let shown = false;
  new MutationObserver(() => {
    const card = document.querySelector('.result-card');
    if (!card) { shown = false; return; }
    if (shown) return;
    shown = true;
    stamp({ kind: 'result-card' });
    // The frame with the card is painted once the next task after its animation frame runs.
    requestAnimationFrame(() => setTimeout(() => stamp({ kind: 'painted' }), 0));
  }).observe(document.body, { childList: true, subtree: true });
  return true;
})()`;

export async function instrumentPages(app) {
  await app.eval('mascot', MASCOT);
  await app.eval('chat', CHAT);
}

/** The stamps of both pages since the last call, oldest first; clears them. */
export async function takeRecords(app) {
  const take = `(() => { const r = globalThis.__bench ?? []; globalThis.__bench = []; return r; })()`;
  const all = [...(await app.eval('mascot', take)), ...(await app.eval('chat', take))];
  return all.sort((a, b) => a.at - b.at);
}
