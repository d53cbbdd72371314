// The settings screen in the real app, used as a user: real clicks and keys
// through xdotool under openbox, the real file dialogs, files in a private home.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { KAVO, makeHome, RunningApp, sleep } from './lib/app.mjs';
import { chatWindow, click, holdKeyUntil, keys, startHelper, startWindowManager, stopHelpers, type, until, x } from './lib/desktop.mjs';
import { owningPackages } from '../../tools/licences.mjs';

const home = makeHome();
const other = makeHome();
let app;

const setupJson = path.join(home.dataDir, 'setup.json');
const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));
const storedSettings = () => readJson(path.join(home.dataDir, 'settings.json')).settings;
const shown = (selector, text) =>
  app.eval('chat', `[...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.trim() === ${JSON.stringify(text)})`);
const words = () => app.eval('chat', `[...document.querySelectorAll('.vocab-word')].map((w) => w.textContent)`);

function markSetupDone() {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(setupJson, JSON.stringify({ version: 1, consent: true, steps, repair: null }));
}

async function startApp() {
  app = await RunningApp.start({ env: home.env });
  await app.eval('mascot', `__kavoHost.listen('hotkey:summon', () => (globalThis.__summons = (globalThis.__summons ?? 0) + 1)).then(() => true)`);
}
const summons = () => app.eval('mascot', 'globalThis.__summons ?? 0');

/** Holds K past the hold time: the app's own gesture brings the chat up. */
async function summonWithK() {
  await holdKeyUntil('k', () => chatWindow()?.mapped, 'the chat to show');
  await until(() => app.eval('chat', `!!document.querySelector('.chat-header')`), 'the chat view');
}

async function openSettings() {
  await click(app, '[aria-label="Settings"]');
  await until(() => app.eval('chat', `!!document.querySelector('.settings-save')`), 'the settings form');
}

/** Opens Qt's file dialog with a button and chooses `file` in it with keys, as a user does. */
async function chooseInDialog(button, file) {
  // The window can go away between the two questions: ask again then.
  const active = () => {
    try {
      return x('xdotool', 'getactivewindow', 'getwindowname').trim();
    } catch {
      return '';
    }
  };
  await click(app, 'button', button);
  const dialog = await until(() => {
    const now = active();
    return !['Kavo', ''].includes(now) && now;
  }, 'the file dialog');
  await sleep(300); // the dialog fills its folder view before it takes keys
  keys('ctrl+a');
  type(file);
  keys('Return');
  await until(() => active() !== dialog, 'the dialog to close');
}

before(async () => {
  await startWindowManager();
  markSetupDone();
  await startApp();
  await summonWithK();
});

after(async () => {
  if (app) await app.quit();
  stopHelpers();
  home.cleanup();
  other.cleanup();
});

test('record Ctrl+Shift+J in chord mode and save: the chord summons Kavo, also after a restart', async () => {
  await openSettings();
  await until(() => app.stdout.includes('hold-K paused for Settings'), 'the gesture to pause');
  await click(app, 'label', 'A keyboard shortcut');
  await click(app, '.shortcut-recorder button', 'Change');
  await until(() => app.eval('chat', `!!document.querySelector('.shortcut-keys--recording')`), 'recording');
  keys('ctrl+shift+j');
  await until(() => shown('.shortcut-keys', 'Ctrl+Shift+J'), 'the recorded chord');
  await click(app, '.settings-save', 'Save');
  await until(() => shown('[role="status"]', 'Saved.'), '"Saved."');
  assert.deepEqual(storedSettings().summon, { mode: 'chord', threshold_ms: 400, chord: 'CommandOrControl+Shift+J' });

  await click(app, '[aria-label="Back to chat"]');
  await until(() => app.stdout.includes('hold-K resumed'), 'the gesture to resume');
  assert.deepEqual(await app.invoke('chat', 'hide_chat'), { ok: true, value: null });
  await until(() => !chatWindow().mapped, 'the chat to hide');
  const before = await summons();
  keys('ctrl+shift+j');
  await until(async () => (await summons()) > before, 'the chord to summon');
  await until(() => chatWindow()?.mapped, 'the chat to show');

  await app.quit();
  await startApp();
  assert.equal((await app.invoke('chat', 'get_settings')).value.summon.chord, 'CommandOrControl+Shift+J');
  // The app takes the chord from the X server a moment after its pages are up.
  await until(() => app.stdout.includes('summon chord registered'), 'the chord to be registered after the restart');
  keys('ctrl+shift+j');
  await until(async () => (await summons()) > 0, 'the chord to summon after the restart');
  await until(() => chatWindow()?.mapped, 'the chat to show');
});

test('a chord another program takes before Save is refused in a plain sentence and nothing is saved', async () => {
  await openSettings();
  await click(app, '.shortcut-recorder button', 'Change');
  await until(() => app.eval('chat', `!!document.querySelector('.shortcut-keys--recording')`), 'recording');
  keys('ctrl+alt+l');
  await until(() => shown('.shortcut-keys', 'Ctrl+Alt+L'), 'the recorded chord');

  // Meanwhile a resident listener of another home takes Ctrl+Alt+L on this desktop.
  mkdirSync(other.dataDir, { recursive: true });
  const chord = { mode: 'chord', threshold_ms: 400, chord: 'CommandOrControl+Alt+L' };
  writeFileSync(path.join(other.dataDir, 'settings.json'), JSON.stringify({ settings: { summon: chord } }));
  const listener = startHelper(process.env.KAVO_BIN, ['--summon-listener'], { env: { ...process.env, ...other.env } });
  const log = path.join(other.dataDir, 'logs', 'summon-listener.log');
  await until(() => existsSync(log) && readFileSync(log, 'utf8').includes('listening for the shortcut'), 'the other listener');

  await click(app, '.settings-save', 'Save');
  const refusal = "could not register 'Ctrl+Alt+L': the key combination is taken by another program";
  await until(() => shown('.settings-error', refusal), 'the refusal');
  assert.equal(storedSettings().summon.chord, 'CommandOrControl+Shift+J', 'the stored chord is kept');
  assert.ok(await shown('.shortcut-keys', 'Ctrl+Alt+L'), 'the edit is kept on screen');
  listener.kill();
  await click(app, '[aria-label="Back to chat"]');
});

test('add, edit, delete, export and import words through the real dialogs; bad files are refused plainly', async () => {
  await openSettings();
  await click(app, '[aria-label="New word"]');
  type('Kavo');
  keys('Return');
  await until(async () => (await words()).includes('Kavo'), 'the first word');
  await click(app, '[aria-label="New word"]');
  type('sherpa onnx');
  await click(app, 'button', 'Add');
  await until(async () => (await words()).length === 2, 'the second word');

  await click(app, 'button[aria-label="Edit sherpa onnx"]');
  keys('ctrl+a');
  type('Sherpa-ONNX');
  keys('Escape');
  await until(async () => JSON.stringify(await words()) === '["Kavo","sherpa onnx"]', 'Escape to close the field');
  assert.equal(await app.eval('chat', `!!document.querySelector('.settings')`), true, 'Escape stayed in the field');
  await click(app, 'button[aria-label="Edit sherpa onnx"]');
  keys('ctrl+a');
  type('Sherpa-ONNX');
  keys('Return');
  await until(async () => JSON.stringify(await words()) === '["Kavo","Sherpa-ONNX"]', 'the edit');
  await click(app, 'button[aria-label="Delete Kavo"]');
  await until(async () => JSON.stringify(await words()) === '["Sherpa-ONNX"]', 'the delete');
  assert.deepEqual(readJson(path.join(home.dataDir, 'vocabulary.json')).words, ['Sherpa-ONNX']);

  const exported = path.join(home.home, 'my-words.txt');
  await chooseInDialog('Export…', exported);
  await until(() => existsSync(exported), 'the exported file');
  assert.match(readFileSync(exported, 'utf8'), /^Sherpa-ONNX\r?\n?$/);

  const list = path.join(home.home, 'list.txt');
  writeFileSync(list, Buffer.concat([Buffer.from('# names\nWhisper\n'), Buffer.from([0x63, 0xff, 0xfe, 0x64, 0x0a]), Buffer.from('Ollama\n')]));
  await chooseInDialog('Import…', list);
  await until(async () => (await words()).includes('Ollama'), 'the imported words');
  const imported = await words();
  assert.deepEqual([imported[0], imported[1], imported[3]], ['Sherpa-ONNX', 'Whisper', 'Ollama']);
  assert.equal(imported[2], 'c\uFFFD\uFFFDd', 'bytes that are not UTF-8 read as replacement characters');

  const huge = path.join(home.home, 'huge.txt');
  writeFileSync(huge, 'word\n'.repeat(300_000));
  await chooseInDialog('Import…', huge);
  await until(() => shown('.settings-error', 'That file is too big for a word list (1 MB at most).'), 'the size refusal');
  assert.deepEqual(await words(), imported, 'nothing lost');
  await click(app, '[aria-label="Back to chat"]');
});

test('a page may read or write only a file the user chose for it in the dialog, once', async () => {
  const stored = () => readJson(path.join(home.dataDir, 'vocabulary.json')).words;
  const before = stored();
  const refusals = [
    ['vocabulary_import', { path: '/etc/passwd' }, "This file was not chosen in Kavo's file dialog, so it was not read."],
    ['vocabulary_import', { path: path.join(home.home, 'list.txt') }, "This file was not chosen in Kavo's file dialog, so it was not read."],
    ['vocabulary_export', { path: path.join(home.home, 'config', 'autostart', 'words.desktop') }, "This file was not chosen in Kavo's file dialog, so nothing was saved."],
    ['vocabulary_export', { path: path.join(home.home, 'my-words.txt') }, "This file was not chosen in Kavo's file dialog, so nothing was saved."],
    ['attachment_from_path', { path: '/etc/shadow' }, { kind: 'unreadable', message: 'This file was not dropped on Kavo or chosen in its file dialog, so it was not read.' }],
  ];
  // The paths the dialogs gave in the test above are used up: naming them again is refused too.
  const exported = readFileSync(path.join(home.home, 'my-words.txt'), 'utf8');
  for (const [command, args, sentence] of refusals) {
    for (const label of ['chat', 'mascot']) assert.deepEqual(await app.invoke(label, command, args), { ok: false, value: sentence }, `${command} from ${label}`);
  }
  assert.equal(existsSync(path.join(home.home, 'config', 'autostart', 'words.desktop')), false);
  assert.equal(readFileSync(path.join(home.home, 'my-words.txt'), 'utf8'), exported);
  assert.deepEqual(stored(), before);
});

test('reset everything returns the defaults, empties the words and leaves setup.json alone', async () => {
  const setupBefore = readFileSync(setupJson, 'utf8');
  await openSettings();
  await click(app, 'button', 'Reset everything');
  await click(app, 'button', 'Yes, reset everything');
  await until(() => shown('.settings-help', 'No words yet.'), 'the emptied word list');
  assert.deepEqual(storedSettings(), {
    summon: { mode: 'longpress-k', threshold_ms: 400, chord: 'CommandOrControl+Shift+K' },
    finalPass: { enabled: true, timeout_seconds: 20 },
    microphone: { device: null },
    llm: { model_id: null },
    appearance: { animations: true },
  });
  assert.ok(await app.eval('chat', `document.querySelector('input[name="summon-mode"]').checked`), 'the form shows Hold K again');
  assert.equal(readFileSync(setupJson, 'utf8'), setupBefore);
  assert.deepEqual(readdirSync(home.dataDir).filter((f) => f === 'setup.json'), ['setup.json']);
});

test('every library the running app and its web engine processes have loaded is on the About page', async () => {
  const pids = [String(app.child.pid)];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (pids.includes(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1])) pids.push(pid);
    } catch {
      // gone already
    }
  }
  const libs = new Set();
  for (const pid of pids) {
    for (const line of readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')) {
      const file = line.split(/\s+/)[5];
      if (file?.startsWith('/') && /\.so(\.|$)/.test(file) && existsSync(file)) libs.add(file);
    }
  }
  assert.ok(libs.size > 50, `${libs.size} libraries in ${pids.length} processes`);
  const owners = owningPackages([...libs]);
  const assets = path.join(path.dirname(KAVO), 'ui-dist', 'assets');
  const chunk = readdirSync(assets).find((f) => /^licenses-.*\.js$/.test(f));
  const { default: data } = await import(path.join(assets, chunk));
  const listed = new Set(data.entries.map((e) => e.id));
  const unlisted = [...new Set(owners.values())].filter((p) => !listed.has(`debian:${p}`));
  assert.deepEqual(unlisted, [], 'Debian packages loaded but not listed');
  // The speech runtime comes from npm and is listed as a runtime, not a package.
  const foreign = [...libs].filter((l) => !owners.has(l) && !l.includes('/sherpa-onnx-linux-x64/'));
  assert.deepEqual(foreign, [], 'libraries from no package');
});
