// The whole app under an X server: both pages, the bridge, the policy, the
// second launch, settings across a restart, and quitting.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp, runOnce } from './lib/app.mjs';
import { until } from './lib/desktop.mjs';

const home = makeHome();
let app;

const record = (event) =>
  `__kavoHost.listen(${JSON.stringify(event)}, e => { (globalThis.__seen ??= []).push([e.event, e.payload]); }).then(() => true)`;
const seen = (event) => `(globalThis.__seen ?? []).filter(([n]) => n === ${JSON.stringify(event)}).map(([, p]) => p)`;

before(async () => {
  app = await RunningApp.start({ env: home.env });
});

after(async () => {
  if (app) await app.stop(1000);
  home.cleanup();
});

test('both pages load under the policy, each knowing its window', async () => {
  for (const label of ['mascot', 'chat']) {
    assert.equal(await app.eval(label, `__kavoHost.windowLabel()`), label);
    const csp = await app.eval(label, `document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content`);
    assert.match(csp, /^default-src 'self'; connect-src ipc: http:\/\/ipc\.localhost; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$/);
    assert.equal(await app.eval(label, `location.href`), 'kavo://localhost/index.html');
  }
});

test('an inline script is refused by the policy', async () => {
  const outcome = await app.eval(
    'chat',
    `new Promise((resolve) => {
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
      const s = document.createElement('script');
      s.textContent = 'globalThis.__inlineRan = true';
      document.body.appendChild(s);
      setTimeout(() => resolve(globalThis.__inlineRan ? 'ran' : 'silent'), 30000);
    })`,
  );
  assert.match(outcome, /^script-src/);
});

test('pages call native commands and get their answers or the refusal texts', async () => {
  const settings = await app.invoke('chat', 'get_settings');
  assert.equal(settings.ok, true);
  assert.equal(settings.value.summon.mode, 'longpress-k');
  assert.deepEqual(await app.invoke('mascot', 'plugin:app|version'), { ok: true, value: '0.1.1' });
  assert.deepEqual(await app.invoke('chat', 'Quit_app'), { ok: false, value: 'Command Quit_app not found' });
  assert.deepEqual(await app.invoke('chat', 'plugin:window|set_position'), {
    ok: false,
    value: 'Command plugin:window|set_position not allowed by ACL',
  });
  assert.deepEqual(await app.invoke('chat', 'plugin:store|get'), { ok: false, value: 'Command plugin:store|get not allowed by ACL' });
  assert.deepEqual(await app.invoke('chat', 'savings_record', { tokensIn: -1, tokensOut: 1 }), {
    ok: false,
    value: 'invalid args `tokensIn` for command `savings_record`: invalid value: integer `-1`, expected u32',
  });
  // Host commands with arguments of the wrong shape are refused, and the app lives on.
  for (const args of [{ event: 'x', target: null }, { event: 'x', target: 5 }, { event: 'x' }]) {
    const r = await app.invoke('chat', 'plugin:event|emit_to', args);
    assert.equal(r.ok, false, JSON.stringify(r));
  }
  assert.deepEqual(await app.invoke('mascot', 'plugin:app|version'), { ok: true, value: '0.1.1' });
  const refused = await app.eval('chat', `__kavoHost.fetch('http://127.0.0.1:9/x').then(() => 'fetched', e => String(e))`);
  assert.equal(refused, 'url not allowed on the configured scope: http://127.0.0.1:9/x');
});

test('a message nested too deep is refused with a sentence; a pasted file of the largest size passes', async () => {
  // The page's own serialiser cannot nest 100,000 deep, so the hostile text
  // stands in for the arguments at the moment the host serialises them; it
  // then travels the real channel like any call.
  const deep = await app.eval(
    'chat',
    `(() => {
      const hostile = '{"json":{"settings":' + '['.repeat(100000) + ']'.repeat(100000) + '}}';
      const stringify = JSON.stringify;
      JSON.stringify = function (value, ...rest) {
        if (value?.json?.hostile === true) {
          JSON.stringify = stringify;
          return hostile;
        }
        return stringify.call(this, value, ...rest);
      };
      return __kavoHost.invoke('set_settings', { hostile: true }).then(v => ({ ok: true, value: v }), e => ({ ok: false, value: e }));
    })()`,
  );
  assert.deepEqual(deep, { ok: false, value: 'This request is too large or too deeply nested, so it was refused.' });
  await until(() => /a message of \d+ bytes for set_settings was refused: over the size or nesting limits/.test(app.stdout), 'the log of the refusal');

  const pasted = await app.eval(
    'chat',
    `__kavoHost.invoke('attachment_from_bytes', {}, { bytes: new Uint8Array(5 * 1024 * 1024).fill(97), headers: { 'x-file-name': 'big.txt' } })
       .then(v => ({ ok: true, size: v.size_bytes, chars: v.text.length, truncated: v.truncated }), e => ({ ok: false, value: e }))`,
  );
  assert.deepEqual(pasted, { ok: true, size: 5 * 1024 * 1024, chars: 1000000, truncated: true });
  assert.deepEqual(await app.invoke('mascot', 'plugin:app|version'), { ok: true, value: '0.1.1' });
});

test("the host framework's version is the Qt version the app runs on", async () => {
  const qt = execFileSync('pkg-config', ['--modversion', 'Qt6Core'], { encoding: 'utf8' }).trim();
  assert.deepEqual(await app.invoke('chat', 'plugin:app|framework_version'), { ok: true, value: qt });
});

test('navigation away from the app is blocked', async () => {
  await app.eval('chat', `(location.href = 'https://example.com/', true)`);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.eval('chat', `location.href`), 'kavo://localhost/index.html');
});

test('a settings change reaches both pages', async () => {
  await app.eval('mascot', record('settings:changed'));
  await app.eval('chat', record('settings:changed'));
  const current = (await app.invoke('chat', 'get_settings')).value;
  const next = { ...current, summon: { ...current.summon, threshold_ms: 650 }, appearance: { animations: false } };
  const answer = await app.invoke('chat', 'set_settings', { settings: next });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  for (const label of ['mascot', 'chat']) {
    const payloads = await app.waitFor(label, `(() => { const s = ${seen('settings:changed')}; return s.length ? s : null; })()`);
    assert.equal(payloads[0].summon.threshold_ms, 650);
  }
});

test('a second launch hands over and ends with status 0; the mascot is summoned', async () => {
  await app.eval('mascot', record('hotkey:summon'));
  await app.eval('chat', record('hotkey:summon'));
  const second = await runOnce(['--summon'], home.env);
  assert.equal(second.code, 0, second.stderr);
  await app.waitFor('mascot', `${seen('hotkey:summon')}.length === 1`);
  assert.equal((await app.eval('chat', seen('hotkey:summon'))).length, 0);
  // The log line may still be on its way through the pipe.
  const deadline = Date.now() + 30000;
  while (!/a second Kavo was started; bringing the first one forward/.test(app.stdout) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(app.stdout, /a second Kavo was started; bringing the first one forward/);
});

test('quit ends the app with status 0; the settings survive a restart', async () => {
  const first = await app.quit();
  assert.deepEqual(first, { code: 0, signal: null }, app.stderr);
  const stored = JSON.parse(readFileSync(path.join(home.dataDir, 'settings.json'), 'utf8'));
  assert.equal(stored.settings.summon.threshold_ms, 650);

  app = await RunningApp.start({ env: home.env });
  const settings = (await app.invoke('chat', 'get_settings')).value;
  assert.equal(settings.summon.threshold_ms, 650);
  assert.equal(settings.appearance.animations, false);
  assert.match(app.stdout, /settings loaded: summon mode LongpressK, threshold 650 ms/);
  const second = await app.quit();
  assert.deepEqual(second, { code: 0, signal: null }, app.stderr);
  app = undefined;
});
