// A K held down in the focused chat is one press, with the X server's key auto-repeat
// on: after the wizard's last click, and after a summon by Hold-K, a 1.5 s hold starts
// one recording that stays on until the next tap. Keys and clicks go through XTEST, as
// in the user's desktop.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
import { autoRepeat, buttonNamed, chatWindow, clickInChat, holdKeyFor, holdKeyUntil, keys, startWindowManager, stopHelpers, until } from './lib/desktop.mjs';
import { chatEvents, prepareSpeech, waitForEvent, watchChat } from './lib/dictation.mjs';
import { chatState, finishSetup, onScreen } from './lib/setup.mjs';

const home = makeHome();
let app;
let lastTap = 0; // the page time of the last tap that ended a recording

before(async () => {
  await startWindowManager();
  // The X server's own default, set outright so a desktop that changed it does not hide the fault.
  autoRepeat(660, 25);
});

after(async () => {
  if (app) await app.quit();
  stopHelpers();
  home.cleanup();
});

const lines = (text, what) => text.split('\n').filter((l) => l.includes(what));
const pageNow = () => app.eval('chat', 'performance.now()');

/**
 * Holds K for 1.5 s, then taps it once. Answers the chat's states from the hold on, as
 * [state, page time], the page time of the tap, and the app's log from the hold on.
 */
async function holdThenTap() {
  await until(() => app.eval('chat', 'document.hasFocus()'), 'the chat to have the focus');
  const logFrom = app.stdout.length;
  const start = await pageNow();
  await holdKeyFor('k', 1500);
  await waitForEvent(app, (e) => e[2] > start && e[0] === 'app:state', 'a state after the hold', 30000);
  const stillRecording = await app.eval('chat', `${chatState} === 'recording'`);
  const tap = await pageNow();
  keys('k');
  // The tap ends the recording; the hold's own keys reached the page before it did.
  await until(() => lines(app.stdout.slice(logFrom), 'audio session ended').length > 0, 'the audio session to end');
  await waitForEvent(app, (e) => e[2] > start && e[0] === 'app:state' && e[1].state !== 'recording', 'the recording to stop', 30000);
  const states = (await chatEvents(app)).filter((e) => e[2] > start && e[0] === 'app:state').map((e) => [e[1].state, e[2]]);
  return { states, stillRecording, tap, log: app.stdout.slice(logFrom) };
}

/** A hold of K, then a tap: one recording, on from the hold until the tap. */
async function expectOneRecording() {
  const { states, stillRecording, tap, log } = await holdThenTap();
  lastTap = tap;
  assert.equal(lines(log, 'recording from a test file').length, 1, log);
  assert.equal(lines(log, 'audio session ended').length, 1, log);
  assert.equal(states[0]?.[0], 'recording', JSON.stringify(states));
  assert.ok(stillRecording, `still recording after the release: ${JSON.stringify(states)}`);
  const stop = states.find(([state]) => state !== 'recording');
  assert.ok(stop[1] > tap, `the recording ended only with the tap: ${JSON.stringify(states)}, tap at ${tap}`);
}

test('after the wizard, a held K starts one recording that stays on until the next tap', async () => {
  app = await RunningApp.start({ env: { ...home.env, ...prepareSpeech(home), KAVO_MOCK_SETUP: '1' } });
  await app.waitFor('chat', `!!document.querySelector('.setup-mock')`, 30000);
  await app.waitFor('chat', onScreen('Welcome'), 30000);
  await clickInChat(app, `document.querySelector('.setup-consent input')`);
  await app.waitFor('chat', `document.querySelector('.setup-consent input').checked`);
  await clickInChat(app, buttonNamed('Continue'));
  await app.waitFor('chat', onScreen('Microphone'), 120000);
  await finishSetup(app, 'Turn on hold-K');
  await watchChat(app);
  await expectOneRecording();
});

test('after a summon by Hold-K, a held K in the chat starts one recording', async () => {
  // The first recording's prompt fails without a model server; the chat is idle again.
  await waitForEvent(app, (e) => e[2] > lastTap && e[0] === 'app:state' && e[1].state === 'idle', 'the idle chat', 60000);
  keys('Escape');
  await until(() => !chatWindow()?.mapped, 'the chat to hide');
  await holdKeyUntil('k', () => chatWindow()?.mapped, 'the chat to show');
  await expectOneRecording();
});
