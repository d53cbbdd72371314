// Acting on the app as a user on the test's X desktop: real clicks on page
// elements and real keys through xdotool, and helper programs started and
// stopped by their process ids.
import { execFileSync, spawn } from 'node:child_process';

import { sleep } from './app.mjs';

export const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

/** Starts a helper program (window manager, ...); stopHelpers() ends them. */
const helpers = [];
export function startHelper(cmd, args, options = {}) {
  const child = spawn(cmd, args, { stdio: 'ignore', ...options });
  helpers.push(child);
  return child;
}
export function stopHelpers() {
  for (const h of helpers.splice(0)) h.kill();
}

export async function until(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The top-level window of a Kavo page of the given size, with its screen position. */
export function kavoWindow(width, height) {
  const tree = x('xwininfo', '-root', '-tree');
  for (const m of tree.matchAll(/(0x[0-9a-f]+) "Kavo": \("kavo" "Kavo"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/g)) {
    if (+m[2] === width && +m[3] === height) {
      const mapped = x('xwininfo', '-id', m[1]).includes('Map State: IsViewable');
      return { id: m[1], x: +m[4], y: +m[5], mapped };
    }
  }
  return null;
}
export const chatWindow = () => kavoWindow(420, 560);

/** Clicks the middle of the first element matching `selector` (and `text`, when given) in the chat page with the real mouse. */
export async function click(app, selector, text) {
  const js = `(() => { const e = [...document.querySelectorAll(${JSON.stringify(selector)})]
      .find((el) => ${JSON.stringify(text ?? null)} === null || el.textContent.trim() === ${JSON.stringify(text ?? null)});
    if (!e) return null;
    e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`;
  const at = await until(() => app.eval('chat', js), `${selector} ${text ?? ''} in the chat page`);
  const w = await until(() => chatWindow()?.mapped && chatWindow(), 'the chat window');
  x('xdotool', 'mousemove', '--sync', String(Math.round(w.x + at.x)), String(Math.round(w.y + at.y)), 'click', '1');
}

/** Real key presses ("ctrl+shift+j", "Return") to whatever has the keyboard focus. */
export const keys = (...names) => x('xdotool', 'key', '--delay', '30', ...names);
export const type = (text) => x('xdotool', 'type', '--delay', '20', text);
