// `kavo --summon-listener` in the real executable: it hands over to the small
// listener executable, which maps no windowing or web libraries, and a long
// press of K while the app is closed still opens the app with --summon; the app
// it opens takes Hold-K over once K is let go.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, KAVO, makeHome, RunningApp, sleep } from './lib/app.mjs';
import { autoRepeat, chatWindow, holdKeyUntil, keys, startWindowManager, stopHelpers, x } from './lib/desktop.mjs';
import { timeoutError } from './lib/timeouts.mjs';

const home = makeHome();
let listener;
let output = '';
// The apps the listener opens pass this debugging port on to their pages.
let port;
const opened = [];

async function until(what, fn, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > deadline) throw await timeoutError(what, `listener said:\n${output}`);
    await sleep(100);
  }
}

// Processes of this test's home whose arguments are exactly `args` after the program.
function appsWith(args) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(0, -1);
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (env.includes(`HOME=${home.home}`) && cmd.slice(1).join(' ') === args.join(' ')) found.push(Number(pid));
    } catch {
      // gone already
    }
  }
  return found;
}

// A finished setup, so that the chat an opened app shows can be hidden and summoned again.
function markSetupDone() {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(path.join(home.dataDir, 'setup.json'), JSON.stringify({ version: 1, consent: true, steps, repair: null }));
}

const linesOf = (what) => output.split('\n').filter((l) => l.includes(what)).length;

before(async () => {
  await startWindowManager();
  autoRepeat(660, 25);
  markSetupDone();
  port = await freePort();
  const env = { ...process.env, ...home.env, QTWEBENGINE_DISABLE_SANDBOX: '1', QTWEBENGINE_REMOTE_DEBUGGING: String(port) };
  listener = spawn(KAVO, ['--summon-listener'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  listener.stdout.on('data', (d) => (output += d));
  listener.stderr.on('data', (d) => (output += d));
  await until('the listener to listen', () => output.includes('summon listener: listening'));
});

after(async () => {
  for (const app of opened) await app.quit();
  for (const pid of appsWith(['--summon'])) process.kill(pid, 'SIGKILL');
  if (listener && listener.exitCode === null && listener.signalCode === null) {
    const ended = new Promise((resolve) => listener.once('exit', resolve));
    listener.kill('SIGKILL');
    await ended;
  }
  stopHelpers();
  home.cleanup();
});

/** Quits the apps the listener opened, and waits until it listens again. */
async function closeOpenedApps() {
  const listening = linesOf('summon listener: listening for Hold-K');
  const pids = appsWith(['--summon']);
  if (pids.length === 0) return;
  for (const pid of pids) {
    const app = await RunningApp.attach(pid, port);
    await app.quit();
  }
  await until('the listener to listen again', () => linesOf('summon listener: listening for Hold-K') > listening);
}

test('the resident listener is its own executable, without the windowing and web libraries', () => {
  assert.equal(path.basename(readlinkSync(`/proc/${listener.pid}/exe`)), 'kavo-listener');
  assert.deepEqual(readFileSync(`/proc/${listener.pid}/cmdline`, 'utf8').split('\0').slice(1, -1), ['--summon-listener']);
  const maps = readFileSync(`/proc/${listener.pid}/maps`, 'utf8');
  assert.doesNotMatch(maps, /libQt6/);
});

test('holding K while the app is closed opens it with --summon', async () => {
  x('xdotool', 'keydown', 'k');
  try {
    await until('the app to open', () => appsWith(['--summon']).length > 0);
  } finally {
    x('xdotool', 'keyup', 'k');
  }
});

test('a long hold that opens the app leaves Hold-K to it once K is let go, with no notice', async () => {
  await closeOpenedApps();
  const resting = linesOf('summon listener resting');
  const start = Date.now();
  let notice;
  x('xdotool', 'keydown', 'k');
  try {
    const [pid] = await until('the app to open', () => {
      const pids = appsWith(['--summon']);
      return pids.length > 0 && pids;
    });
    const app = await RunningApp.attach(pid, port);
    opened.push(app);
    // The app has settled its summon gesture once it answers this, K still held.
    notice = await app.invoke('chat', 'get_notice');
    // A user holds on until something shows, about 3.5 s in all.
    await sleep(3500 - (Date.now() - start));
  } finally {
    x('xdotool', 'keyup', 'k');
  }
  assert.deepEqual(notice, { ok: true, value: null });
  const [app] = opened;
  await until('the listener to rest', () => linesOf('summon listener resting') > resting);

  // The chat the hold summoned goes away with Escape; a later hold of K brings it back.
  await app.waitFor('chat', 'document.hasFocus()');
  keys('Escape');
  await until('the chat to hide', () => !chatWindow()?.mapped);
  await holdKeyUntil('k', () => chatWindow()?.mapped, 'a hold of K to show the chat');
  assert.equal(await app.eval('chat', `document.querySelector('.chat-notice')?.textContent ?? null`), null);
});
