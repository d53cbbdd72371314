// One whole dictation in the real app: synthetic speech models, a spoken WAV as
// the microphone, the model-server stand-in on the app's address.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp, sleep } from './lib/app.mjs';
import { until } from './lib/desktop.mjs';
import { dictate, markSetupDone, prepareSpeech, readSavings, startStandinOnAppPort, watchChat } from './lib/dictation.mjs';

const home = makeHome();
let app;
let standin;

before(async () => {
  markSetupDone(home);
  const speech = prepareSpeech(home);
  standin = await startStandinOnAppPort();
  app = await RunningApp.start({ env: { ...home.env, ...speech } });
  await watchChat(app);
});

after(async () => {
  if (app) await app.quit();
  if (standin) await standin.stop();
  home.cleanup();
});

test('summon, dictate, stop: live text, then a prompt from the model, and the savings recorded', async () => {
  const { events, outcome } = await dictate(app);
  const partials = events.filter(([n, p]) => n === 'app:transcript' && (p.partial || p.segments.length));
  assert.ok(partials.length > 0, 'live text reached the chat page');
  assert.equal(outcome[0], 'app:result', JSON.stringify(outcome));
  const result = outcome[1];
  assert.equal(typeof result.prompt, 'string');
  assert.ok(result.prompt.length > 0);
  assert.ok(result.recent.length >= 1);
  const chats = standin.log.filter((r) => r.path === '/api/chat');
  assert.ok(chats.length >= 2, 'cleanup and analysis went to the model');
  // The page records the savings after the result shows.
  let savings = readSavings(home);
  for (const deadline = Date.now() + 30000; savings?.savings?.prompts !== 1 && Date.now() < deadline; ) {
    await new Promise((r) => setTimeout(r, 100));
    savings = readSavings(home);
  }
  assert.equal(savings?.savings?.prompts, 1, JSON.stringify(savings));
});

test('a model server that fails ends in the error panel, not a hang', async () => {
  await standin.configure({ rules: [{ path: '/api/chat', respond: { status: 500, body: { error: 'boom' } } }] });
  await app.eval('chat', `(globalThis.__dictation = [], true)`);
  await app.eval('chat', `__kavoHost.emit('app:event', {type: 'NEW_SESSION'}).then(() => true)`).catch(() => undefined);
  const { outcome } = await dictate(app);
  assert.equal(outcome[0], 'app:error', JSON.stringify(outcome));
  assert.equal(typeof outcome[1].message, 'string');
  await standin.configure({ reset: true });
});

test('a chat answer without end ends in a clear error, the memory stays bounded, and the app stays usable', async () => {
  // Far above what the capped answer and the pages' garbage need; an answer queued
  // without bound passes it within seconds.
  const growthLimit = 512 * 1024 * 1024;
  await standin.configure({ rules: [{ path: '/api/chat', respond: { endless: true } }] });
  await app.eval('chat', `(globalThis.__dictation = [], true)`);
  await app.eval('chat', `__kavoHost.emit('app:event', {type: 'NEW_SESSION'}).then(() => true)`).catch(() => undefined);
  const baseline = app.rssBytes();
  const started = Date.now();
  let peak = baseline;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, app.rssBytes());
      // An app that grows without bound is ended before it takes the machine.
      if (peak - baseline > growthLimit) app.child.kill('SIGKILL');
      await sleep(100);
    }
  })();
  let outcome;
  let failure;
  try {
    ({ outcome } = await dictate(app));
  } catch (error) {
    failure = error;
  } finally {
    sampling = false;
    await sampler;
    const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;
    console.log(
      `memory: ${mib(baseline)} before, peak ${mib(peak)}; ${mib(standin.endlessBytes ?? 0)} of the answer sent ` +
        `in ${Date.now() - started} ms`,
    );
  }
  assert.ok(peak - baseline < growthLimit, `the app grew by ${peak - baseline} bytes`);
  if (failure) throw failure;
  assert.equal(outcome[0], 'app:error', JSON.stringify(outcome));
  assert.deepEqual(outcome[1], { kind: 'failed', message: 'Making the prompt failed.' });
  // Logged before the error went out, but the output pipe may reach us later.
  await until(() => /The language model's answer grew past 32 MiB/.test(app.stdout + app.stderr), 'the log of the too long answer');
  assert.ok(standin.endlessBytes >= 32 * 2 ** 20, 'the answer was read up to its limit');

  await standin.configure({ reset: true });
  await app.eval('chat', `(globalThis.__dictation = [], true)`);
  await app.eval('chat', `__kavoHost.emit('app:event', {type: 'NEW_SESSION'}).then(() => true)`).catch(() => undefined);
  const again = await dictate(app);
  assert.equal(again.outcome[0], 'app:result', JSON.stringify(again.outcome));
});
