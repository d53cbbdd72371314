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
   */
  async record(act) {
    const from = this.lines.length;
    await act();
    keys('Return');
    const end = await until(() => {
      const i = this.lines.findIndex((l, n) => n >= from && l === 'up Return');
      return i >= 0 && i + 1;
    }, 'the end mark to reach the typing target');
    return this.lines.slice(from, end - 1).filter((l) => /^(down|up) /.test(l) && !/ Return( |$)/.test(l));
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

/** Every key that went down came up again, as many times. */
export function assertBalanced(events) {
  const count = new Map();
  for (const e of events) {
    const [kind, sym] = e.split(' ');
    count.set(sym, (count.get(sym) ?? 0) + (kind === 'down' ? 1 : -1));
  }
  assert.deepEqual([...count].filter(([, n]) => n !== 0), [], `unbalanced keys in ${events.join(', ')}`);
}


export const focusedWindow = () => x('xdotool', 'getwindowfocus').trim();
