// The two windows and the tray on a real X desktop: openbox as the window
// manager and trayer as the tray host, both started and stopped here.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp, sleep } from './lib/app.mjs';
import { keys, startHelper, startWindowManager, stopHelpers, until, x } from './lib/desktop.mjs';

const home = makeHome();
let app;

// A window that goes away while the tree is walked fails the walk; walk again.
function tree() {
  for (let i = 0; ; i++) {
    try {
      return x('xwininfo', '-root', '-tree');
    } catch (e) {
      if (i >= 5) throw e;
    }
  }
}

/** Top-level windows named "Kavo" with their geometry and map state, from the tree. */
function kavoWindows() {
  const found = [];
  for (const m of tree().matchAll(/(0x[0-9a-f]+) "Kavo": \("kavo" "Kavo"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/g)) {
    found.push({ id: m[1], width: +m[2], height: +m[3], x: +m[4], y: +m[5] });
  }
  return found;
}

function windowOfSize(width, height) {
  // The window manager reparents a window as it maps or withdraws it; look
  // again meanwhile, for as long as a busy machine may need.
  let w;
  for (let i = 0; i < 300 && !w; i++) {
    if (i > 0) x('sleep', '0.1');
    w = kavoWindows().find((k) => k.width === width && k.height === height);
  }
  assert.ok(w, `no ${width}x${height} window in\n${tree()}`);
  return { ...w, mapped: x('xwininfo', '-id', w.id).includes('Map State: IsViewable') };
}
const mascot = () => windowOfSize(184, 184);
const chat = () => windowOfSize(420, 560);

// Frameless, above others, out of the taskbar, fixed size, titled "Kavo". The
// window manager drops the state of a hidden window, so check mapped ones.
function assertFlags(w) {
  const props = x('xprop', '-id', w.id);
  const has = (re, what) => assert.ok(re.test(props), `${w.width}x${w.height}: ${what}`);
  has(/_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/, 'always on top');
  has(/_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_SKIP_TASKBAR/, 'not in the taskbar');
  has(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x1, 0x0/, 'no decorations');
  has(new RegExp(`minimum size: ${w.width} by ${w.height}`), 'minimum size');
  has(new RegExp(`maximum size: ${w.width} by ${w.height}`), 'maximum size');
  has(/_NET_WM_NAME\(UTF8_STRING\) = "Kavo"/, 'title');
  assert.match(x('xwininfo', '-id', w.id), /Depth: 32/, 'an ARGB visual, so the window can be see-through');
}

before(async () => {
  await startWindowManager();
  const tray = startHelper('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24']);
  await until(() => {
    if (tray.exitCode !== null || tray.signalCode !== null) throw new Error(`trayer ended (code ${tray.exitCode}, signal ${tray.signalCode}): ${tray.stderrText}`);
    return tree().includes('"panel": ("panel" "trayer")');
  }, 'the tray');
  app = await RunningApp.start({ env: home.env });
  // A fresh home has no finished setup, so the chat opens for it; start from a hidden chat.
  await until(() => kavoWindows().length >= 2, 'the windows');
  await until(() => chat().mapped, 'the chat to open for setup', 60000);
  assert.deepEqual(await app.invoke('mascot', 'hide_chat'), { ok: true, value: null });
  await until(() => !chat().mapped, 'the chat to hide');
});

after(async () => {
  if (app) await app.stop(1000);
  stopHelpers();
  home.cleanup();
});

test('both windows exist with their sizes and flags', () => {
  const m = mascot();
  assert.ok(m.mapped);
  // 24 px in from the right edge of the 1280 x 800 screen, centred vertically.
  assert.deepEqual([m.x, m.y], [1280 - 184 - 24, (800 - 184) / 2]);
  assert.match(app.stdout, /windows created; mascot at \(1072, 308\)/);
  assertFlags(m);
  assert.ok(!chat().mapped, 'the chat stays hidden until shown');
});

test('show_chat places the chat beside the mascot and focuses it', async () => {
  assert.deepEqual(await app.invoke('mascot', 'show_chat'), { ok: true, value: null });
  const c = await until(() => {
    const now = chat();
    return now.mapped && now;
  }, 'the chat');
  // The mascot sits in the right half and in the middle band: the chat goes to
  // its left with an 8 px gap, centred on it.
  assert.deepEqual([c.x, c.y], [1072 - 420 - 8, 308 + 92 - 280]);
  assertFlags(c);
  await app.waitFor('chat', `__kavoHost.invoke('plugin:window|is_focused')`);
});

test('the chat hidden and shown again at once takes the focus back', async () => {
  // Within the moment the toolkit waits for the focus to come back after a hide.
  const shown = `__kavoHost.invoke('hide_chat').then(() => __kavoHost.invoke('show_chat')).then(() => true)`;
  assert.equal(await app.eval('mascot', shown), true);
  await until(() => chat().mapped, 'the chat');
  await app.waitFor('chat', `__kavoHost.invoke('plugin:window|is_focused')`);
});

test('while the chat has the focus, K goes to its page and never summons', async () => {
  await app.eval('chat', `window.addEventListener('keydown', (e) => (globalThis.__keys ??= []).push(e.key)), true`);
  await app.eval('mascot', `__kavoHost.listen('hotkey:summon', () => (globalThis.__summons = (globalThis.__summons ?? 0) + 1)).then(() => true)`);
  // Held past the summon threshold: unfocused, that would be a summon.
  x('xdotool', 'keydown', 'k');
  await sleep(700);
  x('xdotool', 'keyup', 'k');
  await app.waitFor('chat', `(globalThis.__keys ?? []).includes('k')`);
  await sleep(200);
  assert.equal(await app.eval('mascot', `globalThis.__summons ?? 0`), 0);
});

test('moving the mascot moves the chat by the same offset', async () => {
  x('xdotool', 'windowmove', mascot().id, '700', '200');
  await until(() => {
    const m = mascot();
    return m.x === 700 && m.y === 200;
  }, 'the mascot to move');
  const c = await until(() => {
    const now = chat();
    return now.x === 700 - 428 && now.y === 200 - 188 && now;
  }, 'the chat to follow');
  assert.ok(c.mapped);
});

test('a shift the user gives the chat lasts while it stays shown', async () => {
  await sleep(350); // past the window in which chat moves count as our own
  x('xdotool', 'windowmove', chat().id, String(700 - 428), String(200 - 188 + 50));
  await until(() => chat().y === 200 - 188 + 50, 'the chat to move');
  // The page sees its new place once the app has handled the move.
  await app.waitFor('chat', `window.screenY === ${200 - 188 + 50}`);
  x('xdotool', 'windowmove', mascot().id, '720', '200');
  await until(() => {
    const now = chat();
    return now.x === 720 - 428 && now.y === 200 - 188 + 50;
  }, 'the chat to follow with its shift');
});

test('a close from the window manager hides the chat, and the next summon shows it again', async () => {
  x('xdotool', 'windowactivate', '--sync', chat().id);
  keys('alt+F4');
  await until(() => !chat().mapped, 'the chat to hide');
  assert.equal(await app.eval('chat', `__kavoHost.windowLabel()`), 'chat', 'the page lives on');
  // The session still thinks the chat is open, so a summon only asks for focus.
  assert.deepEqual(await app.invoke('mascot', 'focus_chat'), { ok: true, value: null });
  // The place it settles at counts: the first look may come before the window manager
  // has placed it.
  let last;
  await until(() => {
    last = chat();
    return last?.mapped && last.x === 720 - 428 && last.y === 200 - 188;
  }, 'the chat to come back at a fresh placement, without the shift').catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(last)}`);
  });
});

test('a close from the window manager leaves the mascot shown', async () => {
  // A shown chat asks for the focus again for a while; with it hidden the focus stays on the mascot.
  assert.deepEqual(await app.invoke('mascot', 'hide_chat'), { ok: true, value: null });
  await until(() => !chat().mapped, 'the chat to hide');
  x('xdotool', 'windowactivate', '--sync', mascot().id);
  keys('alt+F4');
  await until(() => /a close of the mascot was refused/.test(app.stdout), 'the close to be answered');
  assert.ok(mascot().mapped, 'the mascot is still shown');
});

test("the mascot's menu opens at the cursor and its About reaches the chat", async () => {
  const before = kavoWindows().length;
  x('xdotool', 'mousemove', '800', '300');
  assert.deepEqual(await app.invoke('mascot', 'show_context_menu'), { ok: true, value: null });
  const menu = await until(() => kavoWindows().find((w) => w.width < 184 && w.x === 800 && w.y === 300), 'the menu');
  assert.ok(kavoWindows().length > before);
  assert.ok(menu);
  keys('Down', 'Down', 'Return');
  await app.waitFor('chat', `!!document.querySelector('.about')`);
  await app.eval('chat', `document.querySelector('.about-back').click(), true`);
});

test("the tray menu's Quit ends the app with status 0, and the mascot's place is kept", async () => {
  // The position store writes 100 ms after the last change.
  const stored = () => {
    try {
      return JSON.parse(readFileSync(path.join(home.dataDir, 'window-state.json'), 'utf8'));
    } catch {
      return null;
    }
  };
  await until(() => {
    const place = stored()?.mascot_position;
    return place?.x === 720 && place?.y === 200;
  }, 'the stored place');
  const icon = tree().match(/"Kavo": \("kavo" "Kavo"\)\s+22x22\+0\+0\s+\+(\d+)\+(\d+)/);
  assert.ok(icon, 'the tray icon is embedded in the tray');
  const before = kavoWindows().length;
  x('xdotool', 'mousemove', String(+icon[1] + 11), String(+icon[2] + 11), 'click', '1');
  await until(() => kavoWindows().length > before, 'the tray menu');
  keys('Up', 'Return');
  const exit = await app.stop(10000);
  app = null;
  assert.deepEqual(exit, { code: 0, signal: null });

  app = await RunningApp.start({ env: home.env });
  const m = await until(() => {
    if (kavoWindows().length < 2) return null;
    const now = mascot();
    return now.mapped && now;
  }, 'the mascot');
  assert.deepEqual([m.x, m.y], [720, 200]);
});
