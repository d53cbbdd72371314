// CPU the app and its web-engine processes burn while nothing happens: the mascot
// alone, then with the chat open, each with animations on and off. Run under an X
// server: `xvfb-run -a -s "-screen 0 1280x800x24" node bench/idle/idle.bench.mjs`.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { makeHome, RunningApp, sleep } from '../../tests/e2e/lib/app.mjs';
import { cpuSeconds, median } from '../lib/procs.mjs';

const WINDOW_S = 10;
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const GOAL = { on: 0.5, off: 0.1 };

function markSetupDone(home, animations) {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(path.join(home.dataDir, 'setup.json'), JSON.stringify({ version: 1, consent: true, steps, repair: null }));
  writeFileSync(path.join(home.dataDir, 'settings.json'), JSON.stringify({ settings: { appearance: { animations } } }));
}

async function cpuOver(app) {
  const samples = [];
  for (let i = 0; i < ROUNDS; i++) {
    const before = cpuSeconds(app.child.pid);
    await sleep(WINDOW_S * 1000);
    samples.push(cpuSeconds(app.child.pid) - before);
  }
  return median(samples);
}

// A window manager and a compositor, as on a desktop: translucency is real then.
const wm = spawn('openbox', [], { stdio: 'ignore' });
const compositor = spawn('xcompmgr', [], { stdio: 'ignore' });
await sleep(800);
try {
  for (const animations of [true, false]) {
    const home = makeHome();
    markSetupDone(home, animations);
    const app = await RunningApp.start({ env: home.env });
    try {
      await sleep(3000); // start-up work settles
      const mascot = await cpuOver(app);
      await app.eval('mascot', `__kavoHost.emit('hotkey:summon').then(() => true)`);
      await app.waitFor('chat', `document.visibilityState === 'visible'`);
      await sleep(2000);
      const chat = await cpuOver(app);
      const goal = GOAL[animations ? 'on' : 'off'];
      const label = animations ? 'animations on ' : 'animations off';
      for (const [what, s] of [['mascot only', mascot], ['chat open  ', chat]])
        console.log(`${label}, ${what}: ${s.toFixed(2)} s CPU per ${WINDOW_S} s (goal at most ${goal}; ${(s / goal).toFixed(2)}x the goal)`);
    } finally {
      await app.quit();
      home.cleanup();
    }
  }
} finally {
  compositor.kill();
  wm.kill();
}
