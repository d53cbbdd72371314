// A real desktop for whole-app tests: a window manager, and clicks and keys sent
// with xdotool to the page elements of the app's windows, as a user sends them.
import { execFileSync, spawn } from 'node:child_process';

import { sleep } from './app.mjs';

export const x = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

/** Starts openbox; answers a function that stops it. */
export async function startWindowManager() {
  const wm = spawn('openbox', [], { stdio: 'ignore' });
  await sleep(800);
  return () => wm.kill();
}

/** The screen position of the top-left corner of the mapped Kavo window of this size. */
export function windowOrigin(width, height) {
  for (let i = 0; i < 10; i++) {
    try {
      const tree = x('xwininfo', '-root', '-tree');
      const re = new RegExp(`(0x[0-9a-f]+) "Kavo": \\("kavo" "Kavo"\\)\\s+${width}x${height}\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)`, 'g');
      for (const m of tree.matchAll(re)) {
        if (x('xwininfo', '-id', m[1]).includes('Map State: IsViewable')) return { id: m[1], x: +m[2], y: +m[3] };
      }
    } catch {
      // a window went away while the tree was walked
    }
    execFileSync('sleep', ['0.2']);
  }
  throw new Error(`no mapped ${width}x${height} Kavo window`);
}

export const chatOrigin = () => windowOrigin(420, 560);

/** A page expression for the button whose whole text is `name`. */
export const buttonNamed = (name) => `[...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(name)})`;

/**
 * Waits until the element is there and enabled in the chat page, scrolls it into view,
 * then clicks its middle with the pointer.
 */
export async function clickInChat(app, elementExpression, timeoutMs = 30000) {
  const point = await app.waitFor(
    'chat',
    `(() => { const e = ${elementExpression}; if (!e || e.disabled) return null; e.scrollIntoView({ block: 'center' });
      const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()`,
    timeoutMs,
  );
  const origin = chatOrigin();
  x('xdotool', 'mousemove', String(Math.round(origin.x + point[0])), String(Math.round(origin.y + point[1])), 'click', '1');
}

/** Presses keys on the focused window. */
export const keys = (...names) => x('xdotool', 'key', ...names);
