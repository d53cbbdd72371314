// Typing in another program while Kavo waits for K: how long the hook holds a tapped K
// (and a key typed over a held K) before it reaches the program, and how often typing
// arrives exactly as typed. Without Kavo, with the resident listener alone and with the
// app. Run under an X server, quiet or on two busy cores:
//   xvfb-run -a node bench/typing/typing.bench.mjs
//   BUSY=1 taskset -c 0,1 xvfb-run -a node bench/typing/typing.bench.mjs
// (BUSY_CORES=2,3 with taskset -c 2,3 to keep off cores 0 and 1).
import { execFileSync, spawn } from 'node:child_process';

import { KAVO, makeHome, RunningApp } from '../../tests/e2e/lib/app.mjs';
import { startWindowManager, stopHelpers, until, x } from '../../tests/e2e/lib/desktop.mjs';
import { markSetupDone } from '../../tests/e2e/lib/dictation.mjs';
import { overlappingKeys, textOf, TypingTarget, xdotoolChain } from '../../tests/e2e/lib/typing.mjs';

const SAMPLES = Number(process.env.SAMPLES ?? 200);
const LINES = Number(process.env.LINES ?? 50);
const LATENCY = new URL('../../build/bench/typing/kavo-bench-key-latency', import.meta.url).pathname;
const WORDS = 'kick kayak knock ok kite';

const hogs = [];
if (process.env.BUSY === '1') {
  // Two hogs on each of the two cores (BUSY_CORES, 0 and 1 unless set): the rest gets about a third of each.
  for (const core of (process.env.BUSY_CORES ?? '0,1').split(','))
    for (let i = 0; i < 2; i++) hogs.push(spawn('taskset', ['-c', core, 'bash', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);
const figures = (xs) => `median ${median(xs).toFixed(1)} ms, worst ${worst(xs).toFixed(1)} ms`;

function latencies() {
  const out = execFileSync(LATENCY, [String(SAMPLES)], { encoding: 'utf8', timeout: SAMPLES * 5000 });
  const tap = [], overK = [], overA = [];
  for (const line of out.split('\n')) {
    const [kind, a, b] = line.split(' ');
    if (kind === 'tap') tap.push(Number(a));
    if (kind === 'over') overK.push(Number(a)), overA.push(Number(b));
  }
  return { tap, overK, overA };
}

/** How many of LINES typings of each kind arrived exactly. */
async function exactness() {
  const target = new TypingTarget();
  await target.start();
  const kinds = {
    'overlapping keys': (i) => [WORDS, () => xdotoolChain(overlappingKeys(WORDS, 1000 + i))],
    'xdotool type --delay 15': () => ['kick kayak knock kk k', () => x('xdotool', 'type', '--delay', '15', 'kick kayak knock kk k')],
    'xdotool type --delay 5': () => ['kick kayak knock kk k', () => x('xdotool', 'type', '--delay', '5', 'kick kayak knock kk k')],
    'xdotool type --delay 1': () => ['kick kayak knock kk k', () => x('xdotool', 'type', '--delay', '1', 'kick kayak knock kk k')],
  };
  const result = {};
  for (const [kind, make] of Object.entries(kinds)) {
    let exact = 0;
    for (let i = 0; i < LINES; i++) {
      const [text, act] = make(i);
      if (textOf(await target.record(act)) === text) exact++;
    }
    result[kind] = exact;
  }
  target.end();
  return result;
}

async function measure(name, start) {
  const home = makeHome();
  markSetupDone(home);
  const target = new TypingTarget();
  await target.start();
  const stop = await start(home);
  if (stop) await target.waitForTheGrab();
  target.end();
  const { tap, overK, overA } = latencies();
  const exact = await exactness();
  if (stop) await stop();
  home.cleanup();
  console.log(`${name}:`);
  console.log(`  K tapped, from its release to K arriving: ${figures(tap)}`);
  console.log(`  a key typed over a held K, from its press to K arriving: ${figures(overK)}; to the key arriving: ${figures(overA)}`);
  for (const [kind, n] of Object.entries(exact)) console.log(`  ${kind}: ${n} of ${LINES} exact`);
}

try {
  // A desktop as the user's; it also keeps the X server from resetting between runs.
  await startWindowManager();
  x('xset', 'r', 'off'); // the keys are held briefly; a starved xdotool must not make repeats
  console.log(`${process.env.BUSY === '1' ? 'two busy cores' : 'quiet'}; ${SAMPLES} samples, ${LINES} lines of each typing`);
  await measure('without Kavo', async () => null);
  await measure('the resident listener', async (home) => {
    let output = '';
    const listener = spawn(KAVO, ['--summon-listener'], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
    listener.stdout.on('data', (d) => (output += d));
    await until(() => output.includes('summon listener: listening for Hold-K'), 'the listener to listen', 60000);
    return async () => listener.kill('SIGKILL');
  });
  await measure('the app', async (home) => {
    const app = await RunningApp.start({ env: home.env });
    return () => app.quit();
  });
} finally {
  for (const h of hogs) h.kill();
  stopHelpers();
}
