// Damaged user files in the real app: JSON nested 100,000 deep inside a
// member, FIFOs, links to /dev/zero. Each start becomes ready as a clean one
// does, reads the defaults, keeps the file beside itself at the first save
// (moving a link or a FIFO aside, never following it) with a warning, and ends
// through its exit path on SIGTERM. Memory and start times are printed against
// a clean start. A model folder that a stopped forced install left renamed has
// its name back by the time the app is ready.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
import { until } from './lib/desktop.mjs';

const homes = [];
const apps = [];

after(async () => {
  for (const a of apps) await a.stop(1000);
  for (const h of homes) h.cleanup();
});

const DEEP = 100_000;
const deepSettings = `{"settings":{"summon":${'['.repeat(DEEP)}${']'.repeat(DEEP)}}}`;
const setupDone = () => {
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  return JSON.stringify({ version: 1, consent: true, steps, repair: null });
};

/**
 * A home whose data folder holds what `prepare(dataDir)` puts there. A folder
 * stands where the resident listener's autostart entry would be written, so no
 * listener starts and holds K while the next case's app saves its settings.
 */
function homeWith(prepare) {
  const home = makeHome();
  homes.push(home);
  mkdirSync(home.dataDir, { recursive: true });
  mkdirSync(path.join(home.env.XDG_CONFIG_HOME, 'autostart', 'kavo-summon-listener.desktop'), { recursive: true });
  prepare(home.dataDir);
  return home;
}

/** Starts the app; answers it with its start time (spawn to both pages ready) and its memory then. */
async function start(home) {
  const t0 = performance.now();
  const app = await RunningApp.start({ env: home.env });
  apps.push(app);
  const ms = Math.round(performance.now() - t0);
  return { app, ms, memory: memoryOf(app.child.pid) };
}

/** The main process's resident and proportional set sizes, in MB. */
function memoryOf(pid) {
  const kb = (text, key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  return {
    rss: Math.round(kb(readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS') / 1024),
    pss: Math.round(kb(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss') / 1024),
  };
}

/** The entries kept beside `name` in `dir`. */
const keptOf = (dir, name) => readdirSync(dir).filter((f) => f.startsWith(`${name}.unreadable-`)).map((f) => path.join(dir, f));

/** Asserts `name` was kept once, as `kind` ('file', 'fifo' or 'link'), with the store's warning; answers the kept path. */
async function assertKept(app, dir, name, kind) {
  const kept = keptOf(dir, name);
  assert.equal(kept.length, 1, `${name} kept once: ${kept}`);
  const st = lstatSync(kept[0]);
  assert.ok({ file: st.isFile(), fifo: st.isFIFO(), link: st.isSymbolicLink() }[kind], `${kept[0]} is a ${kind}`);
  assert.ok(lstatSync(path.join(dir, name)).isFile(), `the save wrote a ${name} of its own`);
  // The app logs before it answers, but its output pipe may reach us after the answer.
  const warning = `${path.join(dir, name)} could not be read; it is kept as ${kept[0]} before being replaced`;
  await until(() => app.stdout.includes(warning), `the warning "${warning}"`);
  return kept[0];
}

async function terminate(app) {
  app.child.kill('SIGTERM');
  assert.deepEqual(await app.stop(30000), { code: 0, signal: null }, 'the exit path ends the app');
}

let clean;

test('a clean start, for comparison', async () => {
  const home = homeWith((dir) => writeFileSync(path.join(dir, 'setup.json'), setupDone()));
  clean = await start(home);
  console.log(`clean start: ${clean.ms} ms, main process RSS ${clean.memory.rss} MB, PSS ${clean.memory.pss} MB`);
  await terminate(clean.app);
});

/** Prints a damaged start's figures beside the clean one's; its memory stays near the clean start's. */
function report(what, run) {
  const d = (k) => run.memory[k] - clean.memory[k];
  console.log(`${what}: ${run.ms} ms (clean ${clean.ms} ms), RSS ${run.memory.rss} MB (${d('rss') >= 0 ? '+' : ''}${d('rss')}), PSS ${run.memory.pss} MB (${d('pss') >= 0 ? '+' : ''}${d('pss')})`);
  assert.ok(d('rss') < 64, `${what}: ${d('rss')} MB more than a clean start`);
}

test('settings.json nested 100,000 deep inside a member: defaults, kept, warned', async () => {
  const home = homeWith((dir) => {
    writeFileSync(path.join(dir, 'setup.json'), setupDone());
    writeFileSync(path.join(dir, 'settings.json'), deepSettings);
  });
  const run = await start(home);
  report('deep settings.json', run);
  const { app } = run;
  const settings = await app.invoke('chat', 'get_settings');
  assert.equal(settings.value.summon.mode, 'longpress-k');
  assert.equal(settings.value.summon.threshold_ms, 400);
  assert.equal((await app.invoke('chat', 'set_settings', { settings: settings.value })).ok, true);
  const kept = await assertKept(app, home.dataDir, 'settings.json', 'file');
  assert.equal(readFileSync(kept, 'utf8'), deepSettings);
  await terminate(app);
});

test('settings.json, vocabulary.json and setup.json as FIFOs: no wait at start or exit, defaults, kept', async () => {
  const home = homeWith((dir) => {
    for (const name of ['settings.json', 'vocabulary.json', 'setup.json']) execFileSync('mkfifo', [path.join(dir, name)]);
  });
  const run = await start(home);
  report('FIFO settings.json, vocabulary.json, setup.json', run);
  const { app } = run;
  assert.equal((await app.invoke('chat', 'get_setup_state')).value, null);
  const settings = await app.invoke('chat', 'get_settings');
  assert.equal(settings.value.summon.mode, 'longpress-k');
  assert.deepEqual(await app.invoke('chat', 'get_vocabulary'), { ok: true, value: [] });

  assert.equal((await app.invoke('chat', 'set_vocabulary', { words: ['Kavo'] })).ok, true);
  assert.equal((await app.invoke('chat', 'save_setup_state', { state: JSON.parse(setupDone()) })).ok, true);
  await assertKept(app, home.dataDir, 'vocabulary.json', 'fifo');
  assert.ok(readFileSync(path.join(home.dataDir, 'vocabulary.json'), 'utf8').includes('Kavo'));
  assert.ok(lstatSync(path.join(home.dataDir, 'setup.json')).isFile());
  assert.equal(keptOf(home.dataDir, 'setup.json').length, 1);
  // settings.json is still a FIFO when the exit path runs.
  assert.ok(lstatSync(path.join(home.dataDir, 'settings.json')).isFIFO());
  await terminate(app);
});

test('settings.json and vocabulary.json linked to /dev/zero: defaults, the links kept, not followed', async () => {
  const home = homeWith((dir) => {
    writeFileSync(path.join(dir, 'setup.json'), setupDone());
    for (const name of ['settings.json', 'vocabulary.json']) symlinkSync('/dev/zero', path.join(dir, name));
  });
  const run = await start(home);
  report('settings.json and vocabulary.json linked to /dev/zero', run);
  const { app } = run;
  const settings = await app.invoke('chat', 'get_settings');
  assert.equal(settings.value.summon.mode, 'longpress-k');
  assert.deepEqual(await app.invoke('chat', 'get_vocabulary'), { ok: true, value: [] });
  assert.equal((await app.invoke('chat', 'set_settings', { settings: settings.value })).ok, true);
  assert.equal((await app.invoke('chat', 'set_vocabulary', { words: ['Kavo'] })).ok, true);
  for (const name of ['settings.json', 'vocabulary.json']) {
    assert.equal(readlinkSync(await assertKept(app, home.dataDir, name, 'link')), '/dev/zero');
  }
  await terminate(app);
});

test('a model folder a stopped forced install left as <id>.previous: named back at start-up', async () => {
  const id = 'stt-stream-zipformer-en-20m';
  const models = (dir) => path.join(dir, 'models');
  const home = homeWith((dir) => {
    writeFileSync(path.join(dir, 'setup.json'), setupDone());
    mkdirSync(path.join(models(dir), `${id}.previous`), { recursive: true });
    writeFileSync(path.join(models(dir), `${id}.previous`, '.complete'), '');
  });
  const { app } = await start(home);
  assert.deepEqual(readdirSync(models(home.dataDir)), [id]);
  assert.deepEqual(readdirSync(path.join(models(home.dataDir), id)), ['.complete']);
  await terminate(app);
});
