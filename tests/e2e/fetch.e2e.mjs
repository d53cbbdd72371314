// The pages' fetch through the native proxy against the model-server stand-in
// on the one address the scope admits.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Standin } from '../standin/server.mjs';
import { makeHome, RunningApp } from './lib/app.mjs';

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
