// The engine and speech models installed in the real app from loopback stand-ins of
// the releases API and the download hosts: the verified engine archive unpacked and
// started, a speech model from the test catalogue, and a release without a digest refused.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { ReleasesStandin } from '../standin/releases.mjs';
import { makeHome, RunningApp } from './lib/app.mjs';
import { engineArchive, speechArchives, testCatalogue } from './lib/standins.mjs';
import { STREAM_MODEL_ID } from './lib/dictation.mjs';

const home = makeHome();
let releases;
let env;
let engine;

before(async () => {
  releases = await new ReleasesStandin().start();
  engine = engineArchive(home.home);
  releases.publish('ollama/ollama', { tag: 'v0.12.6', assets: [{ name: 'ollama-linux-amd64.tar.zst', bytes: engine }] });
  env = {
    ...home.env,
    KAVO_RELEASES_API_ORIGIN: releases.url,
    KAVO_RELEASES_WEB_ORIGIN: releases.url,
    ...testCatalogue(home.home, releases, speechArchives(home.home)),
  };
});

after(async () => {
  if (releases) await releases.stop();
  home.cleanup();
});

async function withApp(fn) {
  const app = await RunningApp.start({ env });
  try {
    await app.eval('mascot', `__kavoHost.listen('download:progress', e => (globalThis.__progress ??= []).push(e.payload)).then(() => true)`);
    await fn(app);
  } finally {
    await app.quit();
  }
}

test('the engine is installed from its verified archive, found and started', async () => {
  await withApp(async (app) => {
    const installed = await app.invoke('mascot', 'ollama_install', { consent: true });
    const exe = path.join(home.dataDir, 'Programs/Ollama/bin/ollama');
    assert.deepEqual(installed, { ok: true, value: exe });
    const phases = (await app.eval('mascot', 'globalThis.__progress')).filter((p) => p.id === 'ollama-installer');
    assert.deepEqual(phases.filter((p) => p.phase).map((p) => p.phase), ['unpacking', 'verifying', 'installing']);
    assert.ok(phases.some((p) => p.received === engine.length && p.total === engine.length), JSON.stringify(phases));
    assert.ok(!existsSync(path.join(home.dataDir, 'downloads')), 'the emptied download folders are gone');

    const status = await app.invoke('mascot', 'ollama_status');
    assert.ok(status.value.state === 'running' || status.value.path === exe, JSON.stringify(status));
    const started = await app.invoke('mascot', 'ollama_start');
    assert.equal(started.value, 'started', `${JSON.stringify(started)}: is another server on 127.0.0.1:11434?`);
    assert.equal((await app.invoke('mascot', 'ollama_status')).value.state, 'running');
  });
});

test('a speech model comes from the test catalogue as a verified .tar.bz2', async () => {
  await withApp(async (app) => {
    const r = await app.invoke('mascot', 'download_model', { id: STREAM_MODEL_ID, force: false });
    assert.deepEqual(r, { ok: true, value: null });
    assert.ok(existsSync(path.join(home.dataDir, 'models', STREAM_MODEL_ID, 'stream', 'tokens.txt')));
    const rows = (await app.invoke('mascot', 'list_models')).value;
    assert.equal(rows.find((m) => m.id === STREAM_MODEL_ID).installed, true);
  });
});

test('a release without a digest is refused and nothing is downloaded', async () => {
  releases.publish('ollama/ollama', {
    tag: 'v0.12.7',
    assets: [{ name: 'ollama-linux-amd64.tar.zst', bytes: engine, digest: null }],
  });
  await withApp(async (app) => {
    const before = releases.log.length;
    const r = await app.invoke('mascot', 'ollama_install', { consent: true });
    assert.deepEqual(r, {
      ok: false,
      value:
        'The downloaded installer did not pass the security check (the download has no checksum to verify it with), so it was not installed.',
    });
    assert.deepEqual(releases.log.slice(before).map((l) => l.path), ['/repos/ollama/ollama/releases/latest']);
  });
});
