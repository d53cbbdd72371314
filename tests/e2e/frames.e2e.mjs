// Where the app believes its windows are, under a window manager that frames a
// window at the screen's corner and moves the frame into place only later, with
// no word to the window (as openbox does on a busy machine). The stand-in
// window manager here holds the mascot's frame at the corner until the app has
// taken that place in, then moves it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
import { chatWindow, kavoWindow, startHelper, stopHelpers, until } from './lib/desktop.mjs';

const home = makeHome();
let app;
let wm;
const framed = new Map(); // window id -> "<width>x<height>"
const placed = new Set();

function startFrameManager() {
  wm = startHelper(process.env.KAVO_FRAME_WM, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  wm.stdout.on('data', (d) => {
    out += d;
    for (let end; (end = out.indexOf('\n')) >= 0; out = out.slice(end + 1)) {
      const [word, id, size] = out.slice(0, end).split(' ');
      if (word === 'ready') wm.ready = true;
      if (word === 'placed') placed.add(id);
      if (word !== 'framed') continue;
      framed.set(id, size);
      // Every window but the mascot goes to its place at once.
      if (size !== '184x184') wm.stdin.write(`place ${id}\n`);
    }
  });
  return until(() => {
    if (wm.exitCode !== null || wm.signalCode !== null) throw new Error(`the window manager ended: ${wm.stderrText}`);
    return wm.ready;
  }, 'the stand-in window manager');
}

const mascotId = () => [...framed].find(([, size]) => size === '184x184')?.[0];
const storedPlace = () => {
  try {
    return JSON.parse(readFileSync(path.join(home.dataDir, 'window-state.json'), 'utf8')).mascot_position;
  } catch {
    return null;
  }
};

before(async () => {
  await startFrameManager();
  app = await RunningApp.start({ env: home.env });
});

after(async () => {
  if (app) await app.stop(1000);
  stopHelpers();
  home.cleanup();
});

test('a frame moved into place after the window was configured in it moves the app’s idea of the window', async () => {
  const id = await until(mascotId, 'the mascot to be framed');
  // Configured inside a frame at the corner, the window is at the corner for now.
  await app.waitFor('mascot', 'window.screenX === 0 && window.screenY === 0');
  wm.stdin.write(`place ${id}\n`);
  await until(() => placed.has(id), 'the frame to move');
  assert.deepEqual(
    (({ x, y }) => [x, y])(kavoWindow(184, 184)),
    [1072, 308],
    'the frame is where the mascot asked to be',
  );
  await app.waitFor('mascot', 'window.screenX === 1072 && window.screenY === 308');
  // A summon places the chat beside where the mascot is, not beside the corner.
  assert.deepEqual(await app.invoke('mascot', 'hide_chat'), { ok: true, value: null });
  assert.deepEqual(await app.invoke('mascot', 'show_chat'), { ok: true, value: null });
  const chat = await until(() => {
    const c = chatWindow();
    return c?.mapped && c.x === 644 && c.y === 120 && c;
  }, 'the chat beside the mascot');
  assert.ok(chat);
  // The corner was never the user's choice: the place kept for the next start is the real one.
  await until(() => storedPlace()?.x === 1072 && storedPlace()?.y === 308, 'the stored place to be the real one');
  const exit = await app.quit();
  app = null;
  assert.equal(exit.code, 0);
  assert.deepEqual(storedPlace(), { x: 1072, y: 308 });
});
