// The resident listener's memory: PSS of `kavo --summon-listener` once it listens.
// Run under an X server: `xvfb-run -a node bench/listener/resident.bench.mjs`.
import { spawn } from 'node:child_process';

import { KAVO, makeHome, sleep } from '../../tests/e2e/lib/app.mjs';
import { median, pssMB } from '../lib/procs.mjs';

const GOAL_MB = 10;
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const samples = [];
for (let i = 0; i < ROUNDS; i++) {
  const home = makeHome();
  const child = spawn(KAVO, ['--summon-listener'], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const deadline = Date.now() + 20000;
  while (!out.includes('summon listener: listening') && Date.now() < deadline) await sleep(50);
  await sleep(1000);
  samples.push(pssMB(child.pid));
  child.kill('SIGKILL');
  home.cleanup();
}
const mb = median(samples);
console.log(`resident listener: median ${mb.toFixed(1)} MB PSS (goal at most ${GOAL_MB}; ${(mb / GOAL_MB).toFixed(2)}x the goal)`);
