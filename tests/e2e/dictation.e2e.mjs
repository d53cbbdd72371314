// One whole dictation in the real app: synthetic speech models, a spoken WAV as
// the microphone, the model-server stand-in on the app's address.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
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
  const savings = readSavings(home);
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
