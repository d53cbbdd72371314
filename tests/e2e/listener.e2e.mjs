// `kavo --summon-listener` in the real executable: it hands over to the small
// listener executable, which maps no windowing or web libraries, and a long
// press of K while the app is closed still opens the app with --summon.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { KAVO, makeHome, sleep } from './lib/app.mjs';
import { x } from './lib/desktop.mjs';

const home = makeHome();
let listener;
let output = '';

async function until(what, fn, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; listener said:\n${output}`);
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

before(async () => {
  listener = spawn(KAVO, ['--summon-listener'], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
  listener.stdout.on('data', (d) => (output += d));
  listener.stderr.on('data', (d) => (output += d));
  await until('the listener to listen', () => output.includes('summon listener: listening'));
});

after(() => {
  for (const pid of appsWith(['--summon'])) process.kill(pid, 'SIGKILL');
  listener?.kill('SIGKILL');
  home.cleanup();
});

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
