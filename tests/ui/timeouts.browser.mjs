// A page wait that times out tells why: what it waited for, what the page showed
// (its text and the setup walk's state) and where its picture is kept.
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { emit, startPages } from './harness.mjs';

let pages;
before(async () => {
  pages = await startPages();
});
after(async () => {
  await pages?.stop();
});

const cases = [
  { name: 'a selector', wait: (page) => page.waitForSelector('.never-there', { timeout: 500 }), names: '.never-there' },
  {
    name: 'a function with its argument',
    wait: (page) => page.waitForFunction((s) => !!document.querySelector(s), '.never-there', { timeout: 500 }),
    names: '(s) => !!document.querySelector(s) with ".never-there"',
  },
];

for (const { name, wait, names } of cases) {
  test(`a wait for ${name} that times out names it, shows the page and keeps a picture`, async () => {
    const page = await pages.open('chat', { query: 'mock=1' });
    await emit(page, 'app:state', { state: 'setup', editing: false });
    await page.waitForSelector('section[aria-label="Welcome"]');
    const started = Date.now();
    const error = await wait(page).then(() => assert.fail('the wait should time out'), (e) => e);
    assert.equal(error.name, 'TimeoutError');
    assert.ok(error.message.startsWith(`timed out waiting for ${names} (`), error.message);
    assert.match(error.message, /"setupScreen":"Welcome"/);
    assert.match(error.message, /"setupStep":"Step 1 of 6"/);
    assert.match(error.message, /\n {2}Set up Kavo\n/, 'the page text');
    const file = /^screenshot: (.+\.png)$/m.exec(error.message)?.[1];
    assert.ok(file && existsSync(file) && statSync(file).mtimeMs >= started - 1000, `a fresh picture: ${error.message}`);
    await page.context().close();
  });
}

test('a wait that fails otherwise keeps its own error', async () => {
  const page = await pages.open('chat');
  // Without a timeout, the broken predicate is the only way this wait can end.
  const error = await page.waitForFunction('(', null, { timeout: 0 }).then(() => assert.fail('the wait should fail'), (e) => e);
  assert.match(error.message, /SyntaxError/);
  assert.doesNotMatch(error.message, /timed out waiting/);
  await page.context().close();
});
