// From the last K tap to the prompt painted in the chat, in the real app: K held to
// summon and tapped with xdotool (the tap's press and release back to back), the test WAV as the microphone, the model-server
// stand-in answering. Prints each stage of the road. Run it in a network of its own
// (the stand-in takes the app's fixed port):
//   tests/support/private-net xvfb-run -a -s "-screen 0 1280x800x24" node bench/dictation/latency.bench.mjs
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { makeHome, RunningApp, sleep } from '../../tests/e2e/lib/app.mjs';
import { until, x } from '../../tests/e2e/lib/desktop.mjs';
import { prepareSpeech, startStandinOnAppPort } from '../../tests/e2e/lib/dictation.mjs';
import { mappedPssMB, median, pssMB } from '../lib/procs.mjs';
import { instrumentPages, takeRecords } from './probes.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const GOAL_MS = 100;
const now = () => performance.timeOrigin + performance.now();

function markSetupDone(home) {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(path.join(home.dataDir, 'setup.json'), JSON.stringify({ version: 1, consent: true, steps, repair: null }));
}

const state = (app) => app.eval('mascot', `document.querySelector('.mascot')?.dataset.state ?? ''`);

// The app stamps the stages itself: the key in the chat page, the controller's calls
// in the mascot page, the requests at the stand-in, the paint in the chat page.
function stages(records, lastK, standinLog) {
  const at = (pred) => records.find(pred)?.at;
  const call = (name) => records.find((r) => r.kind === 'call' && r.command === name);
  const rows = [['K sent', lastK]];
  rows.push(['K seen by the chat page', at((r) => r.kind === 'key')]);
  rows.push(['"processing" published', at((r) => r.kind === 'state' && r.state === 'processing')]);
  for (const name of ['audio_stop', 'stt_stop', 'final_pass_run', 'select_model_tier', 'get_vocabulary']) {
    const c = call(name);
    if (c) rows.push([`${name} answered (took ${(c.end - c.start).toFixed(0)} ms)`, c.end]);
  }
  for (const req of standinLog) rows.push([`${req.kind} request reached the model server`, req.at]);
  rows.push(['"result" published', at((r) => r.kind === 'state' && r.state === 'result')]);
  rows.push(['prompt painted in the chat', at((r) => r.kind === 'painted')]);
  return rows.filter(([, t]) => t !== undefined).map(([what, t]) => [what, t - lastK]);
}

// One xdotool kept running and fed on its standard input: a tap then reaches the X
// server at once, without a process start counted in the figure.
const keyboard = spawn('xdotool', ['-'], { stdio: ['pipe', 'ignore', 'inherit'] });
const tapK = () => keyboard.stdin.write('key --delay 0 k\n');

const wm = spawn('openbox', [], { stdio: 'ignore' });
await sleep(800);
const home = makeHome();
markSetupDone(home);
const speech = prepareSpeech(home);
const standin = await startStandinOnAppPort();
const requests = [];
const push = standin.log.push.bind(standin.log);
standin.log.push = (entry) => {
  const messages = (() => {
    try {
      return JSON.parse(entry.body)?.messages ?? [];
    } catch {
      return [];
    }
  })();
  const last = messages.at(-1)?.content ?? '';
  requests.push({ at: now(), kind: last.startsWith('Transcript:') ? 'cleanup' : last.startsWith('Cleaned request:') ? 'analysis' : entry.path });
  return push(entry);
};
const app = await RunningApp.start({ env: { ...home.env, ...speech } });
const totals = [];
const beyond = [];
const beyondSeen = []; // the same, from the K reaching the chat page (xdotool and X left out)
let memory = 0;
let speechRuntime = 0;
try {
  await instrumentPages(app);
  // The summon: K held until the chat shows, as a user does.
  x('xdotool', 'keydown', 'k');
  await until(async () => (await state(app)) === 'idle', 'the chat to show', 60000);
  x('xdotool', 'keyup', 'k');
  await sleep(500);
  for (let round = 0; round < ROUNDS; round++) {
    await takeRecords(app);
    tapK();
    await until(async () => (await state(app)) === 'listening', 'recording', 60000);
    await until(() => app.eval('chat', `(globalThis.__bench ?? []).some(r => r.kind === 'text')`), 'live text', 60000);
    await sleep(300);
    await takeRecords(app);
    requests.length = 0;
    const lastK = now();
    tapK();
    await until(async () => (await app.eval('chat', `(globalThis.__bench ?? []).some(r => r.kind === 'painted')`)), 'the prompt painted', 60000);
    const records = await takeRecords(app);
    const rows = stages(records, lastK, requests);
    const total = rows.at(-1)[1];
    // The decoder's own time, as the final pass logs it; the stand-in answers in about 2 ms.
    const decode = Number([...app.stdout.matchAll(/final pass finished in (\d+) ms/g)].at(-1)?.[1] ?? 0);
    const server = requests.length * 2;
    const seen = rows.find(([what]) => what === 'K seen by the chat page')?.[1] ?? 0;
    totals.push(total);
    beyond.push(total - decode - server);
    beyondSeen.push(total - seen - decode - server);
    rows.push([`(of which decoding ${decode} ms, model server about ${server} ms)`, NaN]);
    console.log(`round ${round + 1}:`);
    for (const [what, ms] of rows) console.log(`  ${Number.isNaN(ms) ? '' : `${ms.toFixed(0).padStart(5)} ms`}  ${what}`);
    await sleep(1500); // the result's reveal and the celebration end
  }
  memory = pssMB(app.child.pid);
  speechRuntime = mappedPssMB(app.child.pid, /sherpa|onnxruntime/);
} finally {
  await app.quit();
  await standin.stop();
  home.cleanup();
  keyboard.stdin.end();
  wm.kill();
}
console.log(`last K -> prompt painted: median ${median(totals).toFixed(0)} ms`);
console.log(
  `beyond the final pass and the model server: median ${median(beyond).toFixed(0)} ms (goal at most ${GOAL_MS}; ${(median(beyond) / GOAL_MS).toFixed(2)}x the goal)`,
);
console.log(`the same from the K seen by the chat page: median ${median(beyondSeen).toFixed(0)} ms`);
// The baseline: a bare Qt app showing two web views with trivial pages.
const bare = spawn(path.resolve(new URL('../../build/bench/shell/bare_two_views', import.meta.url).pathname), [], {
  env: { ...process.env, QTWEBENGINE_DISABLE_SANDBOX: '1' },
  stdio: 'ignore',
});
await sleep(8000);
const bareMemory = pssMB(bare.pid);
bare.kill('SIGKILL');
const allowed = 1.25 * bareMemory + speechRuntime;
console.log(
  `whole app after ${ROUNDS} dictations: ${memory.toFixed(0)} MB PSS, of which the speech runtime ${speechRuntime.toFixed(0)} MB; bare two-view app ${bareMemory.toFixed(0)} MB`,
);
console.log(
  `app beside the bare two-view app: ${((memory - speechRuntime) / bareMemory).toFixed(2)}x without the speech runtime (goal at most 1.25; ${(memory / allowed).toFixed(2)}x the allowance)`,
);
