// The X desktop a user has, for whole-app tests: a window manager, real keys and clicks
// through XTEST (xdotool) at page elements of the app's windows, and the X clipboard
// read and offered with xclip. Every helper process is started here and ended by
// its process id.
import { execFileSync, spawn } from 'node:child_process';

import { latchNextText, nextTextSeen } from '../../support/next_text.mjs';
import { sleep } from './app.mjs';
import { waitUntil } from './timeouts.mjs';

/** Runs an X tool to its end and answers what it printed. */
export const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 20000 });

/** Polls `check` (sync or async) until it answers something truthy; a page that does not answer has shown nothing yet. */
export const until = (check, what, timeoutMs = 30000) => waitUntil(() => check(), what, timeoutMs);

const helpers = new Set();

/** Starts a helper program; `input` is written to its standard input. stopHelpers() ends it. */
export function startHelper(cmd, args, { input, ...options } = {}) {
  const child = spawn(cmd, args, { stdio: [input === undefined ? 'ignore' : 'pipe', 'ignore', 'pipe'], ...options });
  if (input !== undefined) child.stdin.end(input);
  child.stderrText = '';
  child.stderr.on('data', (d) => (child.stderrText += d));
  helpers.add(child);
  child.on('exit', () => helpers.delete(child));
  return child;
}

/** Ends every helper started here that still runs. */
export function stopHelpers() {
  for (const child of helpers) child.kill();
}

/**
 * Starts openbox and waits until it manages the screen. Openbox runs its start-up
 * command only once it does, and that command answers on openbox's own output, so
 * the wait ends on that answer, on openbox's end, or after `timeoutMs` of a start
 * that goes on; the error says which.
 */
export async function startWindowManager(timeoutMs = 120000) {
  const display = process.env.DISPLAY;
  let check;
  try {
    check = x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK');
  } catch (e) {
    throw new Error(`the X display ${display} does not answer: ${e.stderr || e.message}`);
  }
  // Only another X server sharing the display number would have one already.
  if (/window id #/.test(check)) throw new Error(`the X display ${display} already has a window manager`);
  const ready = 'kavo: openbox manages the screen';
  const wm = startHelper('openbox', ['--startup', `echo ${ready}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(
      () => reject(new Error(`openbox still starts after ${timeoutMs / 1000} s on ${display}: ${wm.stderrText}`)),
      timeoutMs,
    );
    wm.stdout.on('data', (d) => {
      out += d;
      if (out.includes(ready)) {
        clearTimeout(timer);
        resolve();
      }
    });
    wm.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`openbox ended (code ${code}, signal ${signal}) before it managed ${display}: ${wm.stderrText}`));
    });
  });
  return wm;
}

/**
 * Holds `key` down until `released` answers true (polled), then lets it go. A user holding
 * the key until the app reacts, whatever the machine's speed.
 */
export async function holdKeyUntil(key, released, what) {
  x('xdotool', 'keydown', key);
  try {
    await until(released, what);
  } finally {
    x('xdotool', 'keyup', key);
  }
}

/** The X clipboard's content as `type` (text by default), or null while nobody offers it. */
export function readClipboard(type) {
  const target = type ? ['-t', type] : [];
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard', ...target], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 10000 });
  } catch {
    return null;
  }
}

/**
 * Offers `data` on the X clipboard as `type`, as another application does after a copy,
 * and waits until the clipboard answers it. The offer ends when another client takes the
 * clipboard, or with stopHelpers().
 */
export async function offerClipboard(data, type = 'text/plain') {
  const owner = startHelper('xclip', ['-quiet', '-i', '-selection', 'clipboard', '-t', type], { input: data });
  await until(() => readClipboard(type) === data, `the clipboard to offer ${type} (${owner.stderrText})`);
  return owner;
}

/** The top-level Kavo window of this size with its screen position, or null. */
export function kavoWindow(width, height) {
  let tree;
  try {
    tree = x('xwininfo', '-root', '-tree');
  } catch {
    return null; // a window went away while the tree was walked
  }
  for (const m of tree.matchAll(/(0x[0-9a-f]+) "Kavo": \("kavo" "Kavo"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/g)) {
    if (+m[2] === width && +m[3] === height) {
      const mapped = x('xwininfo', '-id', m[1]).includes('Map State: IsViewable');
      return { id: m[1], x: +m[4], y: +m[5], mapped };
    }
  }
  return null;
}
export const chatWindow = () => kavoWindow(420, 560);

/** A page expression for the button whose whole text is `name`. */
export const buttonNamed = (name) => `[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(name)})`;

/**
 * Waits until the element is there and enabled in the chat page, scrolls it into view,
 * and stays where it is between two looks with nothing over its middle (content still
 * loading above it moves it, slowly on a loaded machine), then clicks it with the pointer.
 */
export async function clickInChat(app, elementExpression, timeoutMs = 30000) {
  await app.waitFor(
    'chat',
    `(() => { const e = ${elementExpression}; if (!e || e.disabled) return false; e.scrollIntoView({ block: 'center' });
      const r = e.getBoundingClientRect(); const p = [r.x + r.width / 2, r.y + r.height / 2];
      const place = [r.x, r.y, r.width, r.height].join(); const before = globalThis.__kavoClickPlace;
      globalThis.__kavoClickPlace = place; const top = document.elementFromPoint(p[0], p[1]);
      if (place !== before || !top || !(top === e || e.contains(top))) return false;
      delete globalThis.__kavoClickPlace; return true; })()`,
    timeoutMs,
  );
  await pointAndClick(app, elementExpression, timeoutMs);
}

/**
 * Clicks the chat page's element with the pointer, as a user does: the pointer goes
 * over its middle until the page has seen it move there and shows the element hovered,
 * then clicks. A window just shown drops input until its page paints, and a page that
 * paints late may wait for the pointer to move, so the pointer moves (by a pixel) until
 * the page answers; each look aims at where the element is then, as late text or fonts
 * may still move it.
 */
export async function pointAndClick(app, elementExpression, timeoutMs = 30000) {
  // The window is where the same place is read twice in a row (the app places it after showing it).
  let last = null;
  const w = await until(() => {
    const now = chatWindow();
    const same = now?.mapped && last && now.x === last.x && now.y === last.y;
    last = now;
    return same && now;
  }, 'the chat window to stay in place');
  // A hover left from before the window was hidden proves nothing: a move must arrive now.
  await app.eval(
    'chat',
    `(() => { globalThis.__kavoMoved = false; document.addEventListener('pointermove', () => (globalThis.__kavoMoved = true), { once: true }); return true; })()`,
  );
  const look = `(() => { const e = ${elementExpression}; if (!e) return null; const r = e.getBoundingClientRect();
    return { hovered: globalThis.__kavoMoved && e.matches(':hover'), middle: [r.x + r.width / 2, r.y + r.height / 2] }; })()`;
  let seen = null;
  let nudge = 1;
  await until(
    async () => {
      seen = await app.eval('chat', look);
      if (!seen) return false;
      if (seen.hovered) return true;
      // No --sync: it never returns when the pointer is already there.
      x('xdotool', 'mousemove', String(Math.round(w.x + seen.middle[0]) + nudge), String(Math.round(w.y + seen.middle[1])));
      nudge = 1 - nudge;
      return false;
    },
    `the page to take the pointer over ${elementExpression}`,
    timeoutMs,
  ).catch(async (e) => {
    const [px, py] = seen?.middle ?? [0, 0];
    const page = await app
      .eval('chat', `(() => { const top = document.elementFromPoint(${px}, ${py});
        return { visibility: document.visibilityState, moved: globalThis.__kavoMoved, focus: document.hasFocus(),
          atMiddle: top ? top.outerHTML.slice(0, 120) : null }; })()`)
      .catch((why) => why.message);
    const pointer = x('xdotool', 'getmouselocation', '--shell').replace(/\n/g, ' ').trim();
    const aim = seen ? `its middle at ${seen.middle.map(Math.round)} in the page` : 'no such element';
    throw new Error(`${e.message} (${aim}, page ${JSON.stringify(page)}, pointer ${pointer}, window ${JSON.stringify(w)})\n${app.logTail()}`);
  });
  x('xdotool', 'click', '1');
}

/**
 * Does `act` and answers the text the chat page's element `selector` takes next, even one
 * shown only for a moment ("Copied"): a latch set in the page before the act keeps it.
 */
export async function nextText(app, selector, act, what) {
  const target = JSON.stringify(selector);
  await app.eval('chat', `(${latchNextText})(${target})`);
  await act();
  return (await until(() => app.eval('chat', `(${nextTextSeen})(${target})`), what)).text;
}

/** Clicks the first element matching `selector` (and whose text is `text`, when given) in the chat page. */
export const click = (app, selector, text) =>
  clickInChat(
    app,
    `[...document.querySelectorAll(${JSON.stringify(selector)})].find((el) => ${JSON.stringify(text ?? null)} === null || el.textContent.trim() === ${JSON.stringify(text ?? null)})`,
  );

/**
 * Sends keys with the X server's key auto-repeat off, then sets it back as it was: on a
 * starved machine xdotool may let a key go after the repeat delay, and the server would
 * repeat that key. Hold gestures keep the repeat the test set.
 */
function withoutAutoRepeat(send) {
  const on = /auto repeat:\s+on/.test(x('xset', 'q'));
  if (on) x('xset', 'r', 'off');
  try {
    return send();
  } finally {
    if (on) x('xset', 'r', 'on');
  }
}

/** Real key presses ("ctrl+shift+j", "Return") to whatever has the keyboard focus, each exactly once. */
export const keys = (...names) => withoutAutoRepeat(() => x('xdotool', 'key', '--delay', '30', ...names));
/** Types `text` exactly to whatever has the keyboard focus. */
export const type = (text) => withoutAutoRepeat(() => x('xdotool', 'type', '--delay', '20', text));

/** Turns the X server's key auto-repeat on with this delay and rate, as a user's desktop has it. */
export function autoRepeat(delayMs = 660, perSecond = 25) {
  x('xset', 'r', 'on');
  x('xset', 'r', 'rate', String(delayMs), String(perSecond));
  const q = x('xset', 'q');
  if (!/auto repeat:\s+on/.test(q) || !q.includes(`auto repeat delay:  ${delayMs}`)) throw new Error(`auto-repeat is not on: ${q}`);
}

/** Holds `key` down for `ms` (the user's gesture: a hold of that length), then lets it go. */
export async function holdKeyFor(key, ms) {
  x('xdotool', 'keydown', key);
  try {
    await sleep(ms);
  } finally {
    x('xdotool', 'keyup', key);
  }
}
