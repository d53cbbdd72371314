// The chat window as the user sees it: screenshots of its page under test-artifacts/e2e
// of the build folder.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { within } from '../../support/timeout_report.mjs';
import { KAVO, PAGE_CALL_MS } from './app.mjs';

const shots = path.join(path.dirname(KAVO), 'test-artifacts', 'e2e');

/** Saves a screenshot of the chat page as `name`.png and answers its path. */
export async function screenshot(app, name) {
  mkdirSync(shots, { recursive: true });
  const { data } = await within(PAGE_CALL_MS, app.pages.get('chat').Page.captureScreenshot({ format: 'png' }), 'a screenshot of the chat page');
  const file = path.join(shots, `${name}.png`);
  writeFileSync(file, Buffer.from(data, 'base64'));
  return file;
}
