// The chat window as the user sees it: screenshots of its page under test-artifacts/e2e
// of the build folder, and clicks at an element where it lies.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { KAVO } from './app.mjs';
import { pointAndClick } from './desktop.mjs';

const shots = path.join(path.dirname(KAVO), 'test-artifacts', 'e2e');

/** Saves a screenshot of the chat page as `name`.png and answers its path. */
export async function screenshot(app, name) {
  mkdirSync(shots, { recursive: true });
  const { data } = await app.pages.get('chat').Page.captureScreenshot({ format: 'png' });
  const file = path.join(shots, `${name}.png`);
  writeFileSync(file, Buffer.from(data, 'base64'));
  return file;
}

/** Clicks the middle of an item of placesOf(), the element `elementExpression`, where it lies, scrolling nothing. */
export const clickWhereItIs = (app, elementExpression, item) =>
  pointAndClick(app, elementExpression, [(item.left + item.right) / 2, (item.top + item.bottom) / 2]);
