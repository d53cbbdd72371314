// A new user's first run, from an empty home, with real clicks and keys: the wizard
// installs the engine from the releases stand-in's verified archive and starts it, pulls
// the language model from it, downloads and unpacks both speech models of the test
// catalogue; then a dictation by K whose prompt lands on the X clipboard, a restart that
// goes straight to the chat, and "Repair models" that downloads the speech models again.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { ReleasesStandin } from '../standin/releases.mjs';
import { makeHome, RunningApp } from './lib/app.mjs';
import { buttonNamed, chatWindow, click, clickInChat, holdKeyUntil, keys, nextText, readClipboard, startWindowManager, stopHelpers, until, x } from './lib/desktop.mjs';
import { speakWav, waitForEvent, watchChat } from './lib/dictation.mjs';
import { chatState, finishSetup, onScreen } from './lib/setup.mjs';
import { engineArchive, speechArchives, testCatalogue } from './lib/standins.mjs';

const home = makeHome();
const engineDir = path.join(home.dataDir, 'Programs/Ollama');
let releases;
let env;
let app;

// The engine's answer to the analysis of "hello world", so the prompt is known.
const ANALYSIS = {
  task_type: 'other',
  task: 'Greet the world',
  role: null,
  context: [],
  constraints: [],
  output_format: null,
  missing_info: [],
};

const WAIT_MS = 180000;
const modelDownloads = () => releases.log.filter((r) => r.path.endsWith('.tar.bz2')).map((r) => r.path);

/** Ends the engine the app started from the home (it outlives the app, as a real one does). */
function stopEngine() {
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(engineDir)) process.kill(Number(pid), 'SIGTERM');
    } catch {
      // gone already
    }
  }
}

/** The engine's own request log, read from its control interface. */
async function engineLog() {
  const r = await fetch('http://127.0.0.1:11434/__control/log');
  return (await r.json()).requests.map((q) => q.path);
}

/** Walks the wizard from its Welcome screen to the idle chat, as a user does. */
async function walkWizard() {
  await app.waitFor('chat', onScreen('Welcome'), 60000);
  if (!(await app.eval('chat', `document.querySelector('.setup-consent input')?.checked ?? true`))) {
    await clickInChat(app, `document.querySelector('.setup-consent input')`);
    await app.waitFor('chat', `document.querySelector('.setup-consent input').checked`);
  }
  await clickInChat(app, buttonNamed('Continue'));
  await app.waitFor('chat', `${onScreen('Microphone')} || !!document.querySelector('.setup-error')`, WAIT_MS);
  const failure = await app.eval('chat', `document.querySelector('.setup-error')?.textContent ?? null`);
  assert.equal(failure, null, 'no step failed');
  await finishSetup(app, 'Continue');
}

before(async () => {
  releases = await new ReleasesStandin().start();
  releases.publish('ollama/ollama', {
    tag: 'v0.12.6',
    assets: [{ name: 'ollama-linux-amd64.tar.zst', bytes: engineArchive(home.home) }],
  });
  const engineConfig = path.join(home.home, 'engine-config.json');
  writeFileSync(engineConfig, JSON.stringify({ rules: [{ kind: 'analysis', respond: { content: ANALYSIS } }] }));
  env = {
    ...home.env,
    ...speakWav(home),
    ...testCatalogue(home.home, releases, speechArchives(home.home)),
    KAVO_RELEASES_API_ORIGIN: releases.url,
    KAVO_RELEASES_WEB_ORIGIN: releases.url,
    // Read by the engine stand-in the app starts.
    KAVO_STANDIN_CONFIG: engineConfig,
  };
  await startWindowManager();
});

after(async () => {
  if (app) await app.quit();
  stopEngine();
  stopHelpers();
  if (releases) await releases.stop();
  home.cleanup();
});

test('from an empty home the wizard installs everything, then K dictates and C copies the prompt', async () => {
  assert.ok(!existsSync(home.dataDir), 'the home starts empty');
  app = await RunningApp.start({ env });
  await walkWizard();

  assert.ok(existsSync(path.join(engineDir, 'bin/ollama')), 'the engine is unpacked into the app data');
  assert.ok(releases.log.some((r) => r.path === '/ollama/ollama/releases/download/v0.12.6/ollama-linux-amd64.tar.zst'));
  assert.ok((await engineLog()).includes('/api/pull'), 'the language model was pulled from the started engine');
  const downloaded = modelDownloads();
  assert.equal(downloaded.length, 2, `one stream and one final model: ${downloaded}`);
  for (const file of downloaded) {
    const id = path.basename(file, '.tar.bz2');
    assert.ok(existsSync(path.join(home.dataDir, 'models', id, '.complete')), `${id} is unpacked and complete`);
  }
  const saved = JSON.parse(readFileSync(path.join(home.dataDir, 'setup.json'), 'utf8'));
  assert.ok(Object.values(saved.steps).every((s) => s === 'done'), JSON.stringify(saved));

  await watchChat(app);
  await until(() => app.eval('chat', 'document.hasFocus()'), 'the chat to have the focus');
  const start = await app.eval('chat', 'performance.now()');
  keys('k');
  await waitForEvent(app, (e) => e[2] > start && e[0] === 'app:state' && e[1].state === 'recording', 'recording', 60000);
  await waitForEvent(app, (e) => e[2] > start && e[0] === 'app:transcript' && (e[1].partial !== '' || e[1].segments.length > 0), 'live text', 60000);
  keys('k');
  const [name, result] = await waitForEvent(app, (e) => e[2] > start && (e[0] === 'app:result' || e[0] === 'app:error') && e[1] !== null, 'the outcome', 60000);
  assert.equal(name, 'app:result', JSON.stringify(result));
  assert.equal(result.prompt, 'Greet the world');
  await until(() => app.eval('chat', `!!document.querySelector('.copy-primary')`), 'the result view');
  assert.equal(await nextText(app, '.copy-primary', () => keys('c'), 'the copy to be reported'), 'Copied');
  assert.equal(readClipboard(), result.prompt);
});

test('a restart goes straight to the idle chat on a hold of K', async () => {
  await app.quit();
  app = await RunningApp.start({ env });
  await until(() => app.stdout.includes('first-run setup state: found'), 'the stored setup state to be read');
  await holdKeyUntil('k', () => chatWindow()?.mapped, 'the chat to show');
  await app.waitFor('chat', `${chatState} === 'idle'`, 30000);
  assert.equal(await app.eval('chat', `!!document.querySelector('[data-testid="setup-wizard"]')`), false);
});

test('"Repair models" in Settings downloads both speech models again', async () => {
  const before = modelDownloads().length;
  await click(app, '[aria-label="Settings"]');
  await click(app, 'button', 'Repair models');
  await walkWizard();
  const again = modelDownloads().slice(before);
  assert.equal(again.length, 2, `both speech models again: ${again}`);
  for (const file of again) assert.ok(existsSync(path.join(home.dataDir, 'models', path.basename(file, '.tar.bz2'), '.complete')));
});
