// Typing into another program, as a user types: keys through XTEST, each held 70-150
// ms with the next pressed 40-120 ms after the last, so most keys overlap the one
// before; and a plain X client of our own that records what it receives.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';

import { keys, until, x } from './desktop.mjs';

/** A small seeded generator, so that a failing sequence can be typed again. */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const keysym = (c) => (c === ' ' ? 'space' : c);

/** The steps that type `text` with overlapping keys: [command, key] pairs and pauses in ms. */
export function overlappingKeys(text, seed) {
  const next = random(seed);
  const between = (lo, hi) => Math.round(lo + next() * (hi - lo));
  const events = [];
  let at = 0;
  const upAt = new Map();
  for (const c of text) {
    // The same key cannot go down again before it came up.
    at = Math.max(at, (upAt.get(c) ?? -1) + 10);
    const up = at + between(70, 150);
    events.push({ at, step: ['keydown', keysym(c)] }, { at: up, step: ['keyup', keysym(c)] });
    upAt.set(c, up);
    at += between(40, 120);
  }
  events.sort((a, b) => a.at - b.at);
  const steps = [];
  let now = 0;
  for (const e of events) {
    if (e.at > now) steps.push(e.at - now);
    steps.push(e.step);
    now = e.at;
  }
  return steps;
}

/** Types the steps in one xdotool run, so the pauses between keys are xdotool's own. */
export function xdotoolChain(steps) {
  const args = [];
  for (const s of steps) {
    if (typeof s === 'number') args.push('sleep', (s / 1000).toFixed(3));
    else args.push(...s);
  }
  execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000 });
}

const TYPING_TARGET = process.env.KAVO_TYPING_TARGET ?? new URL('../../../build/tests/e2e/kavo-e2e-typing-target', import.meta.url).pathname;

/** "Another program" (typing_target.cpp): its key events as lines, and its two commands. */
export class TypingTarget {
  /** Starts the program and gives it the focus. */
  async start() {
    this.lines = [];
    this.child = spawn(TYPING_TARGET, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let rest = '';
    this.child.stdout.on('data', (d) => {
      const parts = (rest + d).split('\n');
      rest = parts.pop();
      this.lines.push(...parts);
    });
    const ready = await until(() => this.lines.find((l) => l.startsWith('ready ')), 'the typing target to show');
    this.window = ready.split(' ')[1];
    await this.focus();
  }
  async focus() {
    await this.ask('focus', 'focused');
    await until(() => focusedWindow() === this.window, 'the typing target to have the focus');
  }
  /** Waits until a copy of Kavo grabs the K key. */
  async waitForTheGrab() {
    await until(async () => (await this.ask('grabbed', 'grabbed')) === 'grabbed yes', 'Kavo to take the K key');
  }
  /** Sends `command` and waits for the answer that starts with `prefix`. */
  async ask(command, prefix) {
    const from = this.lines.length;
    this.child.stdin.write(`${command}\n`);
    const at = await until(() => {
      const i = this.lines.findIndex((l, n) => n >= from && l.startsWith(prefix));
      return i >= 0 && i + 1;
    }, `the typing target to answer "${command}"`);
    return this.lines[at - 1];
  }
  /**
   * Runs `act`, then taps Return as the end mark, and answers the key events that came
   * before it. Keys travel in order, so nothing `act` typed can come after the mark.
   * `raw` then holds the keys as the keyboards sent them, with the X server's times.
   * Where another window took the focus on the way, the mark goes there: the record
   * then ends at the mark's raw release, the events at the focus's loss, and
   * `lostFocus` is set.
   */
  async record(act) {
    const from = this.lines.length;
    await act();
    keys('Return');
    const after = (test) => {
      const i = this.lines.findIndex((l, n) => n >= from && test(l));
      return i >= 0 ? i : undefined;
    };
    const ended = () => {
      const mark = after((l) => l === 'up Return');
      if (mark !== undefined) return { events: mark, raw: mark };
      // Lost for good: not given back by a "focus" of the test's own.
      const lost = after((l) => l === 'unfocused');
      const back = lost !== undefined && this.lines.findIndex((l, n) => n > lost && l === 'focused') >= 0;
      const rawMark = after((l) => l.startsWith('raw up Return '));
      return lost !== undefined && !back && rawMark !== undefined && { events: lost, raw: rawMark };
    };
    const end = await until(ended, 'the end mark to reach the typing target').catch((e) => {
      const typed = parseRaw(this.lines.slice(from));
      throw new Error(`${e.message}\nthe keys as the X server stamped them: ${typed.map((k) => `${k.down ? 'down' : 'up'} ${k.key} ${k.time}`).join(', ')}`);
    });
    const withoutMark = (l) => !/ Return( |$)/.test(l);
    this.lostFocus = this.lines[end.events] === 'unfocused';
    this.raw = parseRaw(this.lines.slice(from, end.raw).filter(withoutMark));
    return this.lines.slice(from, end.events).filter(withoutMark).filter((l) => /^(down|up) /.test(l));
  }
  end() {
    this.child.stdin.end();
  }
}


/** The text that the key presses among `events` typed. */
export const textOf = (events) =>
  events
    .filter((e) => e.startsWith('down '))
    .map((e) => e.split(' ')[2])
    .filter((hex) => hex !== '-')
    .map((hex) => Buffer.from(hex, 'hex').toString('latin1'))
    .join('');

const parseRaw = (lines) =>
  lines
    .filter((l) => l.startsWith('raw '))
    .map((l) => {
      const [, kind, key, time] = l.split(' ');
      return { down: kind === 'down', key, time: Number(time) };
    });

const MODIFIERS = /^(Control|Alt|Super|Meta)_/;

/**
 * The presses of K (counted from 0 in the order typed) that the X server saw held
 * alone for `thresholdMs` or more: no other key went down and K did not come up
 * before then, and no Control, Alt or Super was down. Such a press is a hold for any
 * program that waits for K, whatever the typist meant: on a starved machine the
 * desktop itself can stall between two keys, and it stamps the keys as it reads them.
 */
function holdsIn(raw, thresholdMs) {
  const holds = [];
  const down = new Set();
  let press = -1;
  raw.forEach((e, i) => {
    if (e.down) down.add(e.key);
    else down.delete(e.key);
    if (e.key !== 'k' || !e.down) return;
    press++;
    if ([...down].some((key) => MODIFIERS.test(key))) return;
    const decides = raw.slice(i + 1).find((f) => (f.down && f.key !== 'k') || (!f.down && f.key === 'k'));
    if (!decides || (decides.time - e.time) >>> 0 >= thresholdMs) holds.push(press);
  });
  return holds;
}

/**
 * The keys a program that waits for K leaves as typed: every key event in the order
 * the keyboards sent it (the X server delivers no release of a key that is up), but
 * not a hold's press of K, nor its release unless another key's event came first
 * (X11 ends the grab of K to let that one through).
 */
function keysLeft(raw, holds) {
  const out = [];
  const down = new Set();
  let press = -1;
  let holding = false;
  let crossed = false;
  for (const e of raw) {
    if (!e.down && !down.delete(e.key)) continue;
    if (e.down) down.add(e.key);
    if (e.key === 'k' && e.down) {
      press++;
      holding = holds.includes(press);
      crossed = false;
      if (holding) continue;
    } else if (e.key === 'k' && holding) {
      holding = false;
      if (!crossed) continue;
    } else if (holding) {
      crossed = true;
    }
    out.push(`${e.down ? 'down' : 'up'} ${e.key}`);
  }
  return out;
}

// Keys by name as the keyboard has them, K for k under Shift too.
const keyNames = (events) => events.map((e) => e.split(' ').slice(0, 2).join(' ').replace(/ [A-Z]$/, (c) => c.toLowerCase()));

/**
 * What the program received (`events`) is what was typed, judged by the X server's
 * times with `thresholdMs`, and typed `text`: the presses the server saw held alone
 * are holds, which answers their indices.
 */
export function assertAsTyped(events, raw, thresholdMs, text) {
  const holds = holdsIn(raw, thresholdMs);
  const note = holds.length ? ` (the X server saw K held alone in press ${holds.join(', ')})` : '';
  const received = keyNames(events);
  assert.deepEqual(received, keysLeft(raw, holds), `${events.join(', ')}${note}`);
  let press = -1;
  const left = [...text].filter((c) => c.toLowerCase() !== 'k' || !holds.includes(++press)).join('');
  assert.equal(textOf(events), left, `${events.join(', ')}${note}`);
  return holds;
}


/**
 * For a record that lost the focus on the way: the X server saw a hold, and the
 * program received what was typed, as judged by assertAsTyped, up to the focus's
 * loss, which comes no sooner than the first hold's press. Answers the holds.
 */
export function assertAsTypedUntilLost(events, raw, thresholdMs) {
  const holds = holdsIn(raw, thresholdMs);
  assert.ok(holds.length > 0, `another window took the focus, but the X server saw no hold: ${events.join(', ')}`);
  const expected = keysLeft(raw, holds);
  const received = keyNames(events);
  assert.deepEqual(received, expected.slice(0, received.length), events.join(', '));
  let press = -1;
  const firstHold = raw.findIndex((e) => e.key === 'k' && e.down && ++press === holds[0]);
  assert.ok(received.length >= keysLeft(raw.slice(0, firstHold), holds).length, `keys typed before the hold are missing: ${events.join(', ')}`);
  return holds;
}

export const focusedWindow = () => x('xdotool', 'getwindowfocus').trim();
