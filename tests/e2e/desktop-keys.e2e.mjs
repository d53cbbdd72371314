// The keys a whole-app test sends arrive as sent, however late xdotool lets a key go:
// with the X server's key auto-repeat cut to 1 ms, typed text and tapped keys still
// arrive exactly, and a held key still repeats as the test set it. A plain X client
// (xev) with the keyboard focus shows what arrives.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { autoRepeat, holdKeyFor, keys, startHelper, stopHelpers, type, until, x } from './lib/desktop.mjs';

const presses = []; // the text of each key press xev printed, in order

before(async () => {
  const xev = startHelper('xev', ['-name', 'kavo-keys', '-event', 'keyboard'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let part = '';
  xev.stdout.on('data', (d) => {
    // xev ends each event with an empty line.
    const events = (part + d).split('\n\n');
    part = events.pop();
    for (const e of events.filter((e) => e.trimStart().startsWith('KeyPress event'))) {
      const bytes = /XLookupString gives \d+ bytes: \(([0-9a-f ]+)\)/.exec(e)?.[1].split(' ') ?? [];
      presses.push(Buffer.from(bytes.map((h) => parseInt(h, 16))).toString());
    }
  });
  const window = await until(() => {
    try {
      return x('xdotool', 'search', '--onlyvisible', '--name', '^kavo-keys$').trim().split('\n')[0];
    } catch {
      return null; // not mapped yet
    }
  }, 'the xev window');
  x('xdotool', 'windowfocus', '--sync', window);
  // Set while a client is connected: the X server resets its settings when the last one leaves.
  // Every key xdotool holds for its few milliseconds outlasts this delay.
  autoRepeat(1, 100);
});

after(stopHelpers);

/**
 * Sends keys with `send`, then Escape as a mark (sent as is: its own repeats are cut
 * off), and answers the text that arrived before the mark.
 */
async function arrives(send) {
  const from = presses.length;
  await send();
  x('xdotool', 'key', 'Escape');
  return until(() => {
    // An Escape of the step before may still come in first.
    const text = presses.slice(from).join('').replace(/^\x1b+/, '');
    return text.includes('\x1b') && { text: text.slice(0, text.indexOf('\x1b')) };
  }, 'the mark after the keys').then(({ text }) => text);
}

const cases = [
  { name: 'a path typed into a file dialog', send: () => type('/tmp/kavo-e2e-2IAAxJ/huge.txt'), text: '/tmp/kavo-e2e-2IAAxJ/huge.txt' },
  { name: 'words typed into a page', send: () => type('Sherpa-ONNX sherpa onnx'), text: 'Sherpa-ONNX sherpa onnx' },
  { name: 'keys tapped', send: () => keys('k', 'shift+k', 'Return'), text: 'kK\r' },
];

for (const { name, send, text } of cases) {
  test(`${name} arrives exactly with a 1 ms repeat delay`, async () => {
    assert.equal(await arrives(send), text);
  });
}

test('a held key repeats as the test set it, after the typing above', async () => {
  const held = await arrives(() => holdKeyFor('k', 300));
  assert.match(held, /^kk+$/, 'a hold of 300 ms with a 1 ms repeat delay repeats');
});
