// Typing in another program while Kavo waits for K: a plain X client of the test's own
// records every key event it receives while keys come through XTEST as a user types
// them, at human speed with keys that overlap. With the app running, and with the
// resident listener alone.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { KAVO, makeHome, RunningApp, sleep } from './lib/app.mjs';
import { autoRepeat, chatWindow, keys, startWindowManager, stopHelpers, until, x } from './lib/desktop.mjs';
import { markSetupDone } from './lib/dictation.mjs';
import { assertBalanced, overlappingKeys, textOf, TypingTarget, xdotoolChain } from './lib/typing.mjs';

const WORDS = 'kick kayak knock ok kite';

/** The cases every copy of Kavo that waits for K must leave as typed. */
function typingCases(target) {
  test('K then A quickly: K goes first, then A, each with its own release', async () => {
    const events = await target.record(() => xdotoolChain([['keydown', 'k'], 60, ['keydown', 'a'], 20, ['keyup', 'k'], 50, ['keyup', 'a']]));
    // What the program gets without Kavo: the keys in the order they were pressed and let go.
    assert.deepEqual(events, ['down k 6b', 'down a 61', 'up k', 'up a']);
  });

  test('words with K typed with overlapping keys arrive exactly', async () => {
    for (let seed = 1; seed <= 6; seed++) {
      const events = await target.record(() => xdotoolChain(overlappingKeys(WORDS, seed)));
      assert.equal(textOf(events), WORDS, `seed ${seed}: ${events.join(', ')}`);
      assertBalanced(events);
    }
  });

  test('quick typing with xdotool arrives exactly', async () => {
    const line = 'kick kayak knock kk k';
    for (let round = 0; round < 3; round++) {
      const events = await target.record(() => x('xdotool', 'type', '--delay', '15', line));
      assert.equal(textOf(events), line, events.join(', '));
      assertBalanced(events);
    }
  });

  test('a K tap between other keys, Shift+K and Ctrl+K', async () => {
    const cases = [
      { name: 'a tap between', keys: [['key', 'a'], 40, ['keydown', 'k'], 80, ['keyup', 'k'], 40, ['key', 'b']], text: 'akb' },
      { name: 'Shift+K', keys: [['keydown', 'Shift_L'], 50, ['keydown', 'k'], 80, ['keyup', 'k'], 50, ['keyup', 'Shift_L']], text: 'K' },
      { name: 'Ctrl+K', keys: [['keydown', 'Control_L'], 50, ['keydown', 'k'], 80, ['keyup', 'k'], 50, ['keyup', 'Control_L']], text: '\x0b' },
    ];
    for (const c of cases) {
      const events = await target.record(() => xdotoolChain(c.keys));
      assert.equal(textOf(events), c.text, `${c.name}: ${events.join(', ')}`);
      assertBalanced(events);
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
    const events = await target.record(async () => {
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

  typingCases(target);
  holdCase(
    target,
    () => output.split('\n').filter((l) => l.includes('summon fired (long press)')).length,
    () => until(() => existsSync(path.join(home.home, 'opened')), 'the listener to open the app'),
  );
});

describe('with the app running', () => {
  const home = makeHome();
  let app;
  const target = new TypingTarget();

  before(async () => {
    markSetupDone(home);
    await target.start();
    app = await RunningApp.start({ env: home.env });
    await target.focus();
    await target.waitForTheGrab();
  });

  after(async () => {
    target.end();
    if (app) await app.quit();
    home.cleanup();
  });

  typingCases(target);
  // The chat the hold shows takes the focus; Escape hides it before the target takes it back.
  holdCase(
    target,
    () => app.stdout.split('\n').filter((l) => l.includes('summon fired (long press)')).length,
    async () => {
      await app.waitFor('chat', 'document.hasFocus()');
      keys('Escape');
      await until(() => !chatWindow()?.mapped, 'the chat to hide');
      await target.focus();
    },
  );
});
