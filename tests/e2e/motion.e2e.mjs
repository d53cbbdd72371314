// The mascot's motion in the real app: with animations on it moves (the endless
// animations are paced, not stopped), with them off it stands still, and a
// change of the setting takes effect at once.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp, sleep } from './lib/app.mjs';

const home = makeHome();
let app;

before(async () => {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(path.join(home.dataDir, 'setup.json'), JSON.stringify({ version: 1, consent: true, steps, repair: null }));
  app = await RunningApp.start({ env: home.env });
  await app.waitFor('mascot', `document.querySelector('.mascot')?.dataset.state === 'asleep'`);
});

after(async () => {
  if (app) await app.quit();
  home.cleanup();
});

// The picture's transform, read ten times over two seconds.
async function poses() {
  const seen = [];
  for (let i = 0; i < 10; i++) {
    seen.push(await app.eval('mascot', `getComputedStyle(document.querySelector('.mascot-img')).transform`));
    await sleep(200);
  }
  return seen;
}

async function setAnimations(on) {
  const current = await app.invoke('chat', 'get_settings');
  const next = { ...current.value, appearance: { animations: on } };
  assert.equal((await app.invoke('chat', 'set_settings', { settings: next })).ok, true);
  await app.waitFor('mascot', `document.querySelector('.mascot').classList.contains('mascot--still') === ${!on}`);
}

test('with animations on the mascot breathes; off it stands still; on again it moves again', async () => {
  const moving = await poses();
  assert.ok(new Set(moving).size >= 3, `the picture moved: ${moving.join(' | ')}`);

  await setAnimations(false);
  assert.deepEqual(new Set(await poses()), new Set(['none']));

  await setAnimations(true);
  const again = await poses();
  assert.ok(new Set(again).size >= 3, `the picture moved again: ${again.join(' | ')}`);
});
