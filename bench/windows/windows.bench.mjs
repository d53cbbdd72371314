// Time from show_chat to the chat painted, and the mascot's idle CPU over 10 s
// with animations on and off, each beside a bare Qt web view from the same run.
// Run under an X server: `xvfb-run -a -s "-screen 0 1280x800x24" node bench/windows/windows.bench.mjs`.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { freePort, makeHome, RunningApp, sleep } from '../../tests/e2e/lib/app.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const CDP = require('chrome-remote-interface');
const build = path.resolve(new URL('../../build', import.meta.url).pathname);
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const IDLE_MS = 10000;
const TICKS = 100; // clock ticks per second on Linux

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Wall-clock microseconds of the first frame after the page becomes visible.
const PAINT_PROBE = `new Promise((resolve) => {
  const done = () => requestAnimationFrame(() => resolve(Math.round((performance.timeOrigin + performance.now()) * 1000)));
  if (document.visibilityState === 'visible') return done();
  document.addEventListener('visibilitychange', function on() {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', on);
    done();
  });
})`;

/** CPU seconds used by a process and all its descendants. */
function treeCpu(rootPid) {
  const stats = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(d), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICKS });
    } catch {
      // gone
    }
  }
  let total = 0;
  const walk = (pid) => {
    total += stats.get(pid)?.cpu ?? 0;
    for (const [child, s] of stats) if (s.ppid === pid) walk(child);
  };
  walk(rootPid);
  return total;
}

async function idleCpu(pid) {
  const before = treeCpu(pid);
  await sleep(IDLE_MS);
  return treeCpu(pid) - before;
}

async function kavoRun() {
  const home = makeHome();
  const app = await RunningApp.start({ env: home.env });
  await app.waitFor('chat', `__kavoHost.invoke('plugin:window|is_visible')`, 15000); // opened for setup
  const shows = [];
  for (let i = 0; i < ROUNDS; i++) {
    await app.invoke('mascot', 'hide_chat');
    await sleep(300);
    const painted = app.eval('chat', PAINT_PROBE);
    const start = await app.eval('mascot', `(async () => { const t = Math.round((performance.timeOrigin + performance.now()) * 1000); await __kavoHost.invoke('show_chat'); return t; })()`);
    shows.push(((await painted) - start) / 1000);
  }
  await app.invoke('mascot', 'hide_chat');
  await sleep(1000);
  const animated = await idleCpu(app.child.pid);
  await app.eval('mascot', `__kavoHost.invoke('get_settings').then((s) => __kavoHost.invoke('set_settings', { settings: { ...s, appearance: { ...s.appearance, animations: false } } }))`);
  await app.waitFor('mascot', `!!document.querySelector('.mascot--still')`);
  await sleep(1000);
  const still = await idleCpu(app.child.pid);
  await app.quit();
  home.cleanup();
  return { show: median(shows), animated, still };
}

async function bareRun() {
  const port = await freePort();
  const child = spawn(path.join(build, 'bench', 'windows', 'bare_show'), [], {
    env: { ...process.env, QTWEBENGINE_DISABLE_SANDBOX: '1', QTWEBENGINE_REMOTE_DEBUGGING: String(port) },
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  const lines = [];
  child.stdout.on('data', (d) => lines.push(...String(d).trim().split('\n')));
  let target;
  while (!target) {
    await sleep(100);
    target = (await CDP.List({ port }).catch(() => [])).find((t) => t.type === 'page');
  }
  const client = await CDP({ port, target });
  await sleep(1000);
  const shows = [];
  for (let i = 0; i < ROUNDS; i++) {
    const painted = client.Runtime.evaluate({ expression: PAINT_PROBE, awaitPromise: true });
    child.stdin.write('show\n');
    const end = (await painted).result.value;
    while (lines.length === 0) await sleep(5);
    shows.push((end - Number(lines.shift())) / 1000);
    child.stdin.write('hide\n');
    await sleep(300);
  }
  child.stdin.write('show\n'); // idle while shown, as the mascot is
  await sleep(1000);
  const idle = await idleCpu(child.pid);
  await client.close();
  child.kill('SIGKILL');
  return { show: median(shows), idle };
}

const bare = await bareRun();
const kavo = await kavoRun();
console.log(`show to painted: kavo chat median ${kavo.show.toFixed(1)} ms, bare web view ${bare.show.toFixed(1)} ms, ratio ${(kavo.show / bare.show).toFixed(2)}`);
console.log(`idle CPU over ${IDLE_MS / 1000} s: kavo animations on ${kavo.animated.toFixed(2)} s, off ${kavo.still.toFixed(2)} s, bare web view ${bare.idle.toFixed(2)} s`);
console.log(`ratio animations on / off: ${(kavo.animated / Math.max(kavo.still, 0.01)).toFixed(2)}; off / bare: ${(kavo.still / Math.max(bare.idle, 0.01)).toFixed(2)}`);
