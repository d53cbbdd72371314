// Signals end the whole app through its exit path: the engine it started
// stops, the resident listener starts again, a pending store write reaches the
// disk, and the exit status is 0. The model-server stand-in plays the engine on
// the app's fixed port, so this test runs in a network of its own (CMake).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { makeHome, RunningApp, sleep } from './lib/app.mjs';
import { timeoutError } from './lib/timeouts.mjs';

const STANDIN = path.resolve(new URL('../standin/ollama', import.meta.url).pathname);

const homes = [];
// Every app a test starts, so one that failed half-way is still ended.
const apps = [];

after(async () => {
  for (const a of apps) await a.stop(1000);
  for (const h of homes) {
    // An engine the app failed to stop would outlive the test.
    for (const pid of processes(h.home, (cmd) => cmd.includes('serve'))) process.kill(pid, 'SIGKILL');
    h.cleanup();
  }
});

/** Process ids whose command line passes `test`, among those started with HOME=`home`. */
function processes(home, test) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      const state = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0];
      if (state !== 'Z' && env.includes(`HOME=${home}`) && test(cmd)) found.push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

async function until(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > deadline) throw await timeoutError(what);
    await sleep(50);
  }
}

const listeners = (home) => processes(home, (cmd) => cmd.includes('--summon-listener'));

function mascotWindow() {
  const ids = execFileSync('xdotool', ['search', '--name', '^Kavo$'], { encoding: 'utf8' }).trim().split('\n');
  return ids.find((id) => /Geometry: 184x184/.test(execFileSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' })));
}

test('SIGTERM stops the engine, restarts the listener and writes the stores, with status 0', async () => {
  const home = makeHome();
  homes.push(home);
  const engine = path.join(home.dataDir, 'Programs', 'Ollama', 'bin', 'ollama');
  mkdirSync(path.dirname(engine), { recursive: true });
  symlinkSync(STANDIN, engine);
  const app = await RunningApp.start({ env: home.env });
  apps.push(app);

  assert.deepEqual(await app.invoke('chat', 'ollama_start'), { ok: true, value: 'started' });
  const [server] = processes(home.home, (cmd) => cmd.includes(engine) && cmd.includes('serve'));
  assert.ok(server, 'the engine runs');

  // Registered to start at login, but not running: the exit must start it.
  assert.deepEqual(await app.invoke('chat', 'summon_listener_ensure'), { ok: true, value: null });
  const started = await until(() => {
    const now = listeners(home.home);
    return now.length > 0 && now;
  }, 'the listener');
  for (const pid of started) process.kill(pid, 'SIGKILL');
  await until(() => listeners(home.home).length === 0, 'the listener to end');

  // A move of the mascot is saved 100 ms later; the signal comes before that.
  const mascot = mascotWindow();
  assert.ok(mascot, 'the mascot window');
  execFileSync('xdotool', ['windowmove', mascot, '500', '300']);
  await app.waitFor('mascot', `__kavoHost.invoke('plugin:window|outer_position').then(p => p.x === 500 && p.y === 300)`);
  app.child.kill('SIGTERM');

  const exit = await app.stop(30000);
  assert.deepEqual(exit, { code: 0, signal: null });
  const state = JSON.parse(readFileSync(path.join(home.dataDir, 'window-state.json'), 'utf8'));
  assert.deepEqual(state.mascot_position, { x: 500, y: 300 });
  await until(() => processes(home.home, (cmd) => cmd.includes(engine)).length === 0, 'the engine to stop');
  const [restarted] = await until(() => {
    const now = listeners(home.home);
    return now.length === 1 && now;
  }, 'the listener to start again');
  // It listens for Hold-K on this display; the next apps must find K free.
  process.kill(restarted, 'SIGKILL');
});

for (const signal of ['SIGINT', 'SIGHUP']) {
  test(`${signal} ends the app through its exit path with status 0`, async () => {
    const home = makeHome();
    homes.push(home);
    const app = await RunningApp.start({ env: home.env });
    apps.push(app);
    app.child.kill(signal);
    const exit = await app.stop(30000);
    assert.deepEqual(exit, { code: 0, signal: null });
    // The end of the output may come in after the exit.
    await until(() => app.stdout.includes(`${signal} received; quitting`), `the log of ${signal}`);
  });
}
