// The chat window as the user sees it: screenshots of its page under test-artifacts/e2e
// of the build folder, and clicks at an element where it lies.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { KAVO } from './app.mjs';
import { chatWindow, until, x } from './desktop.mjs';

const shots = path.join(path.dirname(KAVO), 'test-artifacts', 'e2e');

/** Saves a screenshot of the chat page as `name`.png and answers its path. */
export async function screenshot(app, name) {
  mkdirSync(shots, { recursive: true });
  const { data } = await app.pages.get('chat').Page.captureScreenshot({ format: 'png' });
  const file = path.join(shots, `${name}.png`);
  writeFileSync(file, Buffer.from(data, 'base64'));
  return file;
}

/** Clicks the middle of an item of placesOf() with the pointer, where it lies, scrolling nothing. */
export async function clickWhereItIs(item) {
  const w = await until(() => chatWindow()?.mapped && chatWindow(), 'the chat window');
  // No --sync: it never returns when the pointer is already there.
  x('xdotool', 'mousemove', String(Math.round(w.x + (item.left + item.right) / 2)), String(Math.round(w.y + (item.top + item.bottom) / 2)), 'click', '1');
}
