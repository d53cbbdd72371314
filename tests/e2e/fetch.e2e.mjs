// The pages' fetch through the native proxy against the model-server stand-in
// on the one address the scope admits.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Standin } from '../standin/server.mjs';
import { descendantsOf, makeHome, RunningApp, rssOf, sleep } from './lib/app.mjs';
import { until } from './lib/desktop.mjs';

const home = makeHome();
let app;
let standin;

before(async () => {
  standin = await new Standin().start({ port: 11434, controlPort: 0 });
  app = await RunningApp.start({ env: home.env });
});

after(async () => {
  if (app) await app.quit();
  if (standin) await standin.stop();
  home.cleanup();
});

test('a POST reaches the server with its body as written and the answer comes back', async () => {
  const body = JSON.stringify({ model: 'llama3.2:3b', stream: false, messages: [{ role: 'user', content: 'hi' }] });
  const answer = await app.eval(
    'mascot',
    `__kavoHost.fetch('http://127.0.0.1:11434/api/chat', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: ${JSON.stringify(body)}})
       .then(async r => ({status: r.status, ok: r.ok, json: await r.json()}))`,
  );
  assert.equal(answer.status, 200);
  assert.equal(answer.ok, true);
  assert.equal(typeof answer.json.message.content, 'string');
  assert.equal(standin.log.at(-1).body, body);
});

test('a streamed answer arrives line by line', async () => {
  const lines = await app.eval(
    'chat',
    `__kavoHost.fetch('http://127.0.0.1:11434/api/pull', {method: 'POST', body: JSON.stringify({model: 'x:1b', stream: true})})
       .then(async r => { const t = await r.text(); return t.split('\\n').filter(Boolean).map(l => JSON.parse(l).status); })`,
  );
  assert.ok(lines.length >= 2, JSON.stringify(lines));
  assert.equal(lines.at(-1), 'success');
});

test('cancelling surfaces as AbortError', async () => {
  await standin.configure({ rules: [{ path: '/api/chat', respond: { delayMs: 120000 } }] });
  const outcome = await app.eval(
    'mascot',
    `(() => { const c = new AbortController();
       const p = __kavoHost.fetch('http://127.0.0.1:11434/api/chat', {method: 'POST', body: '{}', signal: c.signal});
       setTimeout(() => c.abort(), 300);
       return p.then(() => 'answered', e => e.name); })()`,
  );
  assert.equal(outcome, 'AbortError');
  await standin.configure({ reset: true });
});

test('an unreachable server fails like a browser fetch', async () => {
  await standin.setRefusing(true);
  const outcome = await app.eval(
    'mascot',
    `__kavoHost.fetch('http://127.0.0.1:11434/api/version').then(() => 'answered', e => e.name + ': ' + e.message)`,
  );
  await standin.setRefusing(false);
  assert.match(outcome, /^TypeError: .*connect/i);
});

// One more request than may be open at once (64), one after another: one that failed and
// kept its slot would have the last refused. A lone surrogate is half of a pair with no
// other half; a browser's fetch sends it as U+FFFD, and so must the page's.
test('bodies with lone surrogates are sent with U+FFFD in their place, one after another past the open limit', async () => {
  await standin.configure({ reset: true });
  const bodies = ['\uD83D', '\uD83Dok', 'o\uD83Dk', 'ok \uD83D', '\uDE00ok', 'o\uDE00k', 'ok\uDE00', '\uDE00\uD83D'].map(
    (text) => `{"model":"x:1b","messages":[{"role":"user","content":"${text}"}]}`,
  );
  const count = 65;
  await app.eval(
    'mascot',
    `(() => {
       const bodies = ${JSON.stringify(bodies)};
       globalThis.__lone = {statuses: [], failed: null};
       (async () => {
         for (let i = 0; i < ${count}; i++) {
           const r = await __kavoHost.fetch('http://127.0.0.1:11434/api/chat', {method: 'POST', body: bodies[i % bodies.length]});
           await r.text();
           __lone.statuses.push(r.status);
         }
       })().catch((e) => { __lone.failed = e instanceof Error ? e.name + ': ' + e.message : 'a plain ' + typeof e + ': ' + String(e); });
       return true; })()`,
  );
  const lone = await until(async () => {
    const state = await app.eval('mascot', '__lone');
    return state.failed !== null || state.statuses.length === count ? state : null;
  }, `${count} requests with lone surrogates in their bodies`, 120000);
  assert.equal(lone.failed, null, `after ${lone.statuses.length} answered`);
  assert.deepEqual(new Set(lone.statuses), new Set([200]));
  const sent = standin.log.map((r) => r.body);
  assert.equal(sent.length, count);
  sent.forEach((body, i) => assert.equal(body, bodies[i % bodies.length].replace(/[\uD800-\uDFFF]/g, '\uFFFD'), `body ${i}`));
});

const MB = 1024 * 1024;
const CAP = 256 * MB;

// The largest of the app's web-engine processes (its page renderers among them), in bytes.
function largestHelperRss(appPid) {
  return Math.max(0, ...descendantsOf(appPid).map(rssOf));
}

// Two requests made at once to a server that reads no body. The first is granted and
// held; its body ends in a lone surrogate, sent as U+FFFD. The second is refused, with the
// cap's sentence and before any of it crosses: its UTF-8 bytes pass the room the first
// leaves, though its length in UTF-16 units, and even in UTF-16 bytes, does not. The
// first is small: a body crosses at a few MB a second on a busy machine, while weighing
// one in the page is far quicker.
const held = { unit: '中', count: 4 * MB, tail: '\uDE00' };
const pastTheRoom = { unit: '中', count: 82 * MB };
const bodyBytes = ({ unit, count, tail }) =>
  '{"pad":"'.length + count * Buffer.byteLength(unit) + (tail ? 3 : 0) + '"}'.length;
const room = CAP - bodyBytes(held);
assert.ok(bodyBytes(pastTheRoom) > room && 2 * pastTheRoom.count < room);

// Last: it ends its app with SIGTERM.
test('a body past the cap in its UTF-8 bytes is refused with its sentence, the app holds what it granted and no more, and SIGTERM still ends it', async (t) => {
  const cap = 'Too much request data is waiting to be sent (over 256 MiB), so this request was refused.';
  // What the app may hold beyond its resting size: the granted body and a margin far below
  // the refused one, and with AddressSanitizer up to 256 MB of freed memory (the pieces
  // that crossed) kept aside.
  const growthLimit = bodyBytes(held) + (64 + (process.env.KAVO_SANITIZED === '1' ? 256 : 0)) * MB;
  await standin.configure({ reset: true, stallBodies: true });
  const pid = app.child.pid;
  const resting = rssOf(pid);
  const restingHelper = largestHelperRss(pid);
  await app.eval(
    'mascot',
    `(() => {
       const bodies = ${JSON.stringify([held, pastTheRoom])}.map(({unit, count, tail}) => '{"pad":"' + unit.repeat(count) + (tail ?? '') + '"}');
       globalThis.__bulk = {refused: 0, other: [], crossed: []};
       // The requests whose body pieces went over the page's channel to the app.
       const transport = qt.webChannelTransport;
       const send = transport.send;
       transport.send = function (message) {
         const piece = /plugin:http\\|fetch\\W+json\\W+rid\\W+(\\d+)\\W+body/.exec(message.slice(0, 300));
         if (piece && !__bulk.crossed.includes(piece[1])) __bulk.crossed.push(piece[1]);
         return send.call(this, message);
       };
       setTimeout(() => {
         for (const body of bodies)
           __kavoHost.fetch('http://127.0.0.1:11434/api/chat', {method: 'POST', body}).then(
             () => __bulk.other.push('answered'),
             (e) => { const m = e instanceof Error ? e.message : String(e); m === ${JSON.stringify(cap)} ? __bulk.refused++ : __bulk.other.push(m); });
       });
       return true; })()`,
  );
  // Sampled on its own: a page or an app busy with the bodies may keep the page's
  // state from being read for long.
  let peak = resting;
  let peakHelper = restingHelper;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const rss = rssOf(pid);
      peak = Math.max(peak, rss);
      peakHelper = Math.max(peakHelper, largestHelperRss(pid));
      if (rss - resting > growthLimit) {
        // Ended before it takes the machine: a page or app this busy would not take the quit.
        app.child.kill('SIGKILL');
        throw new Error(`the app grew by ${Math.round((rss - resting) / MB)} MB over its resting ${Math.round(resting / MB)} MB`);
      }
      await sleep(100);
    }
  })();
  const waited = until(async () => {
    const bulk = await app.eval('mascot', '__bulk');
    return (bulk.refused >= 1 && standin.stalled >= 1) || bulk.other.length > 0 ? bulk : null;
  }, 'the refusal and the request the server does not read', 120000);
  waited.catch(() => undefined);
  let settled;
  try {
    settled = await Promise.race([waited, sampler]);
  } finally {
    sampling = false;
  }
  await sampler;
  assert.equal(settled.refused, 1, JSON.stringify(settled.other));
  assert.deepEqual(settled.other, []);
  assert.equal(settled.crossed.length, 1, `the bodies of requests ${settled.crossed.join(', ')} crossed, of which 1 fit`);
  const holding = rssOf(pid);
  const holdingHelper = largestHelperRss(pid);
  assert.ok(holding - resting <= growthLimit, `the app holds ${Math.round((holding - resting) / MB)} MB over its resting ${Math.round(resting / MB)} MB`);

  const asked = Date.now();
  app.child.kill('SIGTERM');
  const ended = await app.stop();
  t.diagnostic(
    `main process: resting ${Math.round(resting / MB)} MB, peak ${Math.round(peak / MB)} MB, holding ${Math.round(holding / MB)} MB; ` +
      `largest web-engine process: resting ${Math.round(restingHelper / MB)} MB, peak ${Math.round(peakHelper / MB)} MB, holding ${Math.round(holdingHelper / MB)} MB; ` +
      `SIGTERM to exit ${Date.now() - asked} ms`,
  );
  assert.deepEqual(ended, { code: 0, signal: null });
});
