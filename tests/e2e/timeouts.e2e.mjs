// A whole-app wait that times out tells why: what it waited for, what the real
// app's pages showed (their text and the setup walk's state) and where the
// pictures of the pages and of the X display are kept. A page that cannot answer
// at all holds up neither a wait nor the app's end.
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
import { until, x } from './lib/desktop.mjs';
import { waitForEvent, watchChat } from './lib/dictation.mjs';
import { onScreen } from './lib/setup.mjs';

const home = makeHome();
let app;

before(async () => {
  app = await RunningApp.start({ env: { ...home.env, KAVO_MOCK_SETUP: '1' } });
  await app.waitFor('chat', onScreen('Welcome'), 60000);
  await watchChat(app);
});
after(async () => {
  await app?.quit();
  home.cleanup();
});

const cases = [
  { name: 'a page expression', wait: () => app.waitFor('chat', `!!document.querySelector('.never-there')`, 500), names: `!!document.querySelector('.never-there') in chat` },
  { name: 'a desktop check', wait: () => until(() => false, 'a thing that never comes', 500), names: 'a thing that never comes' },
  { name: 'a chat event', wait: () => waitForEvent(app, () => false, 'an event that never comes', 500), names: 'an event that never comes' },
];

for (const { name, wait, names } of cases) {
  test(`a wait for ${name} that times out names it, shows the pages and keeps pictures`, async () => {
    const started = Date.now();
    const { message } = await wait().then(() => assert.fail('the wait should time out'), (e) => e);
    assert.ok(message.startsWith(`timed out waiting for ${names}\n`), message);
    assert.match(message, /^the chat page showed \(state \{.*"setupScreen":"Welcome".*\}\):$/m);
    assert.match(message, /^ {2}Set up Kavo$/m, 'the chat page text');
    assert.match(message, /^the mascot page showed \(state \{.*"mascot":"\w+".*\}\):$/m);
    const pictures = [...message.matchAll(/^the (chat page|mascot page|X display)'s screenshot: (.+\.png)$/gm)];
    assert.deepEqual(pictures.map((m) => m[1]).sort(), ['X display', 'chat page', 'mascot page'], message);
    for (const [, , file] of pictures) assert.ok(existsSync(file) && statSync(file).mtimeMs >= started - 1000, `a fresh picture at ${file}`);
  });
}

/** The app's Open dialog, once it shows. */
function openDialog() {
  const id = /(0x[0-9a-f]+) "Open": \("kavo" "Kavo"\)/.exec(x('xwininfo', '-root', '-children'))?.[1];
  return id && x('xwininfo', '-id', id).includes('Map State: IsViewable') && id;
}

// Last: it ends the app. While a native dialog runs, the web engine answers nothing on
// its debugging port (the pages go on): the bound on every call is all that ends it.
test('with a native file dialog open, page calls and waits end within their bounds, quit ends the app and the home goes', { timeout: 120000 }, async () => {
  // Asked once the page has answered this call.
  await app.eval('chat', `(setTimeout(() => __kavoHost.invoke('plugin:dialog|open', { options: {} })), true)`);
  await until(openDialog, 'the Open dialog');

  await assert.rejects(app.eval('chat', '1 + 1', 2000), { message: 'the chat page, asked 1 + 1: no answer within 2000 ms' });
  const { message } = await app.waitFor('chat', '1 + 1', 1000).then(() => assert.fail('the wait should time out'), (e) => e);
  assert.ok(message.startsWith('timed out waiting for 1 + 1 in chat\n'), message);
  assert.match(message, /^the chat page could not be read: no answer within \d+ ms$/m);

  const ended = await app.quit();
  assert.match(String(ended.stoppedWith), /^SIG(TERM|KILL)$/, `ended by a signal: ${JSON.stringify(ended)}`);
  app = undefined;
  home.cleanup();
  assert.equal(existsSync(home.home), false, 'the home is removed');
});
