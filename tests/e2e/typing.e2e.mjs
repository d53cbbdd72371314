// Typing in another program while Kavo waits for K: a plain X client of the test's own
// records every key event it receives while keys come through XTEST as a user types
// them, at human speed with keys that overlap. With the app running, and with the
// resident listener alone. What arrives is judged against the keys as the X server
// stamped them: on a starved machine the desktop can stall between two keys, and a
// K the server saw held alone past the threshold is a hold, which the program must
// not get and which must summon once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { KAVO, makeHome, RunningApp, sleep } from './lib/app.mjs';
import { autoRepeat, chatWindow, keys, startWindowManager, stopHelpers, until, x } from './lib/desktop.mjs';
import { markSetupDone } from './lib/dictation.mjs';
import { assertAsTyped, assertAsTypedUntilLost, overlappingKeys, TypingTarget, xdotoolChain } from './lib/typing.mjs';

const WORDS = 'kick kayak knock ok kite';
const APP_THRESHOLD_MS = 900;

/**
 * Types with `act` and checks what arrived against what the X server saw typed; answers the holds.
 * A stall of the desktop can make a press of K a hold whose summon shows the chat, which
 * takes the focus: what arrived until then is judged, `regainFocus()` gives the focus
 * back, and the same keys are typed again, as the case is about typing that the server
 * saw as typed. A stall is rare, so a few in a row are a fault.
 */
async function typed(target, summons, thresholdMs, act, text, what, regainFocus) {
  for (let stalls = 0; ; stalls++) {
    const before = summons();
    const events = await target.record(act);
    if (!target.lostFocus) {
      const holds = assertAsTyped(events, target.raw, thresholdMs, text);
      if (holds.length) await until(() => summons() - before >= holds.length, `${what}: the summons of the holds`);
      assert.equal(summons() - before, holds.length, `${what}: summons`);
      return holds;
    }
    const holds = assertAsTypedUntilLost(events, target.raw, thresholdMs);
    await until(() => summons() > before, `${what}: the summon of the hold`);
    assert.ok(summons() - before <= holds.length, `${what}: summons`);
    assert.ok(regainFocus && stalls < 2, `${what}: the focus was lost to a hold ${stalls + 1} time(s)`);
    await regainFocus();
  }
}

/**
 * The cases every copy of Kavo that waits for K must leave as typed; `summons()` counts
 * its summons, `thresholdMs` is its hold threshold.
 */
function typingCases(target, summons, thresholdMs, regainFocus) {
  const typedHere = (act, text, what) => typed(target, summons, thresholdMs, act, text, what, regainFocus);

  test('K then A quickly: K goes first, then A, each with its own release', async () => {
    // What the program gets without Kavo: the keys in the order they were pressed and let go.
    await typedHere(() => xdotoolChain([['keydown', 'k'], 60, ['keydown', 'a'], 20, ['keyup', 'k'], 50, ['keyup', 'a']]), 'ka', 'K then A');
  });

  test('words with K typed with overlapping keys arrive exactly', async () => {
    for (let seed = 1; seed <= 6; seed++) await typedHere(() => xdotoolChain(overlappingKeys(WORDS, seed)), WORDS, `seed ${seed}`);
  });

  test('quick typing with xdotool arrives exactly', async () => {
    const line = 'kick kayak knock kk k';
    for (let round = 0; round < 3; round++) await typedHere(() => x('xdotool', 'type', '--delay', '15', line), line, `round ${round}`);
  });

  test('a K tap between other keys, Shift+K and Ctrl+K', async () => {
    const cases = [
      { name: 'a tap between', keys: [['key', 'a'], 40, ['keydown', 'k'], 80, ['keyup', 'k'], 40, ['key', 'b']], text: 'akb' },
      { name: 'Shift+K', keys: [['keydown', 'Shift_L'], 50, ['keydown', 'k'], 80, ['keyup', 'k'], 50, ['keyup', 'Shift_L']], text: 'K' },
      { name: 'Ctrl+K', keys: [['keydown', 'Control_L'], 50, ['keydown', 'k'], 80, ['keyup', 'k'], 50, ['keyup', 'Control_L']], text: '\x0b' },
    ];
    for (const c of cases) await typedHere(() => xdotoolChain(c.keys), c.text, c.name);
  });
}

/**
 * A key typed over K just before or just after the threshold: tap or hold as the X
 * server's times say, however late the hook reads them. A hold here summons, so only
 * where a summon leaves the focus alone.
 */
function nearThresholdCase(target, summons, thresholdMs) {
  test('a key typed over K near the threshold is judged by the X server\'s times', async () => {
    for (const gap of [thresholdMs - 40, thresholdMs - 15, thresholdMs + 15, thresholdMs + 40]) {
      const steps = [['key', 'a'], 30, ['keydown', 'k'], gap, ['keydown', 'b'], 40, ['keyup', 'k'], 30, ['keyup', 'b']];
      await typed(target, summons, thresholdMs, () => xdotoolChain(steps), 'akb', `K then B after ${gap} ms`);
    }
  });
}

/**
 * A hold past the threshold summons once and types no K; `summons()` counts the log
 * lines, `afterSummon()` leaves the focus with the target again.
 */
function holdCase(target, summons, afterSummon) {
  test('a hold of K summons once and types no K, repeats included', async () => {
    autoRepeat(660, 25);
    const before = summons();
    let events;
    try {
      events = await target.record(async () => {
        x('xdotool', 'keydown', 'k');
        const pressed = Date.now();
        try {
          await until(() => summons() > before, 'the hold to summon');
          // Held on past the repeat delay, as a user does until something shows.
          await sleep(Math.max(0, 1500 - (Date.now() - pressed)));
        } finally {
          x('xdotool', 'keyup', 'k');
        }
        await afterSummon();
      });
    } finally {
      // Off again for the typing cases that follow (the app's, after the listener's).
      x('xset', 'r', 'off');
    }
    assert.equal(summons(), before + 1);
    // Only K is the hold's: the release of the Escape that hid the chat may come here.
    assert.deepEqual(events.filter((e) => e.split(' ')[1] === 'k'), [], events.join(', '));
  });
}

before(async () => {
  await startWindowManager();
  // A starved xdotool could let a key's release come after the repeat delay; the hold case turns it on.
  x('xset', 'r', 'off');
});

after(() => stopHelpers());

// The listener's own executable beside a stand-in for the app, which notes that it was
// opened: a summon then leaves the focus where it was.
describe('with the resident listener alone', () => {
  const home = makeHome();
  const bin = path.join(home.home, 'bin');
  let listener;
  let output = '';
  const target = new TypingTarget();

  before(async () => {
    markSetupDone(home);
    mkdirSync(bin);
    const own = path.join(bin, 'kavo-listener');
    try {
      linkSync(path.join(path.dirname(KAVO), 'kavo-listener'), own);
    } catch {
      copyFileSync(path.join(path.dirname(KAVO), 'kavo-listener'), own);
    }
    writeFileSync(path.join(bin, 'kavo'), '#!/bin/sh\necho "$*" >> "$HOME/opened"\n', { mode: 0o755 });
    await target.start();
    listener = spawn(own, [], { env: { ...process.env, ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
    listener.stdout.on('data', (d) => (output += d));
    listener.stderr.on('data', (d) => (output += d));
    await until(() => output.includes('summon listener: listening for Hold-K'), 'the listener to listen for Hold-K');
    await target.waitForTheGrab();
  });

  after(() => {
    target.end();
    home.cleanup();
  });

  const summons = () => output.split('\n').filter((l) => l.includes('summon fired (long press)')).length;
  // The default threshold: a hold the X server saw here only opens the stand-in.
  typingCases(target, summons, 400);
  nearThresholdCase(target, summons, 400);
  holdCase(target, summons, () => until(() => existsSync(path.join(home.home, 'opened')), 'the listener to open the app'));
});

describe('with the app running', () => {
  const home = makeHome();
  let app;
  const target = new TypingTarget();

  before(async () => {
    markSetupDone(home);
    // The longest threshold a user can set: a hold here shows the chat, which takes the
    // focus from the target, so the desktop must stall longer to make one.
    writeFileSync(
      path.join(home.dataDir, 'settings.json'),
      JSON.stringify({
        settings: {
          summon: { mode: 'longpress-k', threshold_ms: APP_THRESHOLD_MS, chord: 'CommandOrControl+Shift+K' },
          finalPass: { enabled: true, timeout_seconds: 20 },
          microphone: { device: null },
          llm: { model_id: null },
          appearance: { animations: true },
        },
      }),
    );
    await target.start();
    app = await RunningApp.start({ env: home.env });
    assert.match(app.stdout, new RegExp(`threshold ${APP_THRESHOLD_MS} ms`));
    await target.focus();
    await target.waitForTheGrab();
  });

  after(async () => {
    target.end();
    if (app) await app.quit();
    home.cleanup();
  });

  const summons = () => app.stdout.split('\n').filter((l) => l.includes('summon fired (long press)')).length;
  typingCases(target, summons, APP_THRESHOLD_MS, async () => {
    assert.deepEqual(await app.invoke('mascot', 'hide_chat'), { ok: true, value: null });
    await until(() => !chatWindow()?.mapped, 'the chat to hide');
    await target.focus();
  });
  // The chat the hold shows takes the focus; Escape hides it before the target takes it back.
  holdCase(
    target,
    summons,
    async () => {
      await app.waitFor('chat', 'document.hasFocus()');
      keys('Escape');
      await until(() => !chatWindow()?.mapped, 'the chat to hide');
      await target.focus();
    },
  );
});
