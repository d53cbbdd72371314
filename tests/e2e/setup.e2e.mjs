// First-run setup in the real app on a real desktop, driven with the pointer and
// the keyboard: the simulated backend from an empty home, then the real backend
// with the model-server stand-in as the running engine and the speech models in
// place, a failing pull retried, and a restart that goes straight to the chat.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
import { buttonNamed, clickInChat, holdKeyUntil, keys, startWindowManager, stopHelpers, until } from './lib/desktop.mjs';
import { prepareSpeech, startStandinOnAppPort } from './lib/dictation.mjs';
import { chatState, finishSetup, onScreen } from './lib/setup.mjs';

before(async () => {
  await startWindowManager();
});
after(() => stopHelpers());


/** The resident listeners running for `home`, seen through /proc. */
function listenersOf(home) {
  return readdirSync('/proc').filter((pid) => {
    try {
      return (
        readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes('--summon-listener') &&
        readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)
      );
    } catch {
      return false; // not a process, or gone already
    }
  });
}

/** Checks the consent box with the pointer, then Tab to Continue and Return, as a keyboard user would. */
async function agree(app) {
  await app.waitFor('chat', onScreen('Welcome'), 30000);
  await clickInChat(app, `document.querySelector('.setup-consent input')`);
  await app.waitFor('chat', `document.querySelector('.setup-consent input').checked`);
  keys('Tab', 'Return');
}

test('the simulated setup from an empty home: walked to the end, nothing written', async () => {
  const home = makeHome();
  let app = await RunningApp.start({ env: { ...home.env, KAVO_MOCK_SETUP: '1' } });
  try {
    await app.waitFor('chat', `!!document.querySelector('.setup-mock')`, 30000);
    await agree(app);
    await app.waitFor('chat', onScreen('Microphone'), 120000);
    await finishSetup(app, 'Turn on hold-K');
    assert.ok(!existsSync(path.join(home.dataDir, 'setup.json')), 'the simulated backend keeps its state in memory');
    await app.quit();
    // Nor does it change the desktop: nothing starts at login, and no listener runs, now or after the exit.
    const autostart = path.join(home.env.XDG_CONFIG_HOME, 'autostart');
    assert.deepEqual(existsSync(autostart) ? readdirSync(autostart) : [], [], 'nothing starts at login');
    assert.deepEqual(listenersOf(home.home), [], 'no resident listener runs');

    // Nothing was stored, so the next start asks for setup again.
    app = await RunningApp.start({ env: { ...home.env, KAVO_MOCK_SETUP: '1' } });
    await app.waitFor('chat', onScreen('Welcome'), 30000);
    assert.equal(await app.eval('chat', `document.querySelector('.setup-count').textContent`), 'Step 1 of 6');
  } finally {
    await app.quit();
    home.cleanup();
  }
});

test('the real setup with the engine running: a failed pull retried, then a restart goes straight to the idle chat', async () => {
  const home = makeHome();
  // The speech models are in place under every id a tier may ask for.
  const speech = prepareSpeech(home, 'hello world', ['stt-final-whisper-small-en']);
  const standin = await startStandinOnAppPort();
  await standin.configure({ rules: [{ path: '/api/pull', times: 1, respond: { status: 500, body: { error: 'the library is down' } } }] });
  let app = await RunningApp.start({ env: { ...home.env, ...speech } });
  try {
    await agree(app);
    await app.waitFor('chat', `!!document.querySelector('.setup-error')`, 60000);
    assert.equal(await app.eval('chat', `document.querySelector('.setup-count').textContent`), 'Step 3 of 6');
    assert.match(await app.eval('chat', `document.querySelector('.setup-error p').textContent`), /library is down/);
    await clickInChat(app, buttonNamed('Try again'));
    await app.waitFor('chat', onScreen('Microphone'), 60000);
    const pulls = standin.log.filter((r) => r.path === '/api/pull');
    assert.equal(pulls.length, 2, 'the pull ran again after Try again');
    await finishSetup(app, 'Continue');

    const saved = JSON.parse(readFileSync(path.join(home.dataDir, 'setup.json'), 'utf8'));
    assert.deepEqual(saved.steps, { llm: 'done', microphone: 'done', ollama: 'done', stt: 'done', summon: 'done', welcome: 'done' });
    assert.equal(saved.consent, true);
    const autostart = path.join(home.env.XDG_CONFIG_HOME, 'autostart');
    assert.ok(readdirSync(autostart).some((f) => readFileSync(path.join(autostart, f), 'utf8').includes('kavo')), 'Kavo starts at login');
    await app.quit();

    app = await RunningApp.start({ env: { ...home.env, ...speech } });
    // The mascot page decides on setup as soon as the stored state is read.
    await until(() => app.stdout.includes('first-run setup state: found'), 'the stored setup state to be read');
    await holdKeyUntil('k', () => app.eval('chat', `${chatState} === 'idle'`), 'the idle chat');
    assert.equal(await app.eval('chat', `!!document.querySelector('[data-testid="setup-wizard"]')`), false);
  } finally {
    await app.quit();
    await standin.stop();
    home.cleanup();
  }
});
