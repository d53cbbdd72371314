// Whole-app waits and what a test says when one times out: what it waited for, what
// each running app's pages showed then (their text, the session's and the setup walk's
// state), with pictures of those pages and of the X display kept under the build's
// test artefacts. Every look is bounded, and one that fails is said, not thrown.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { describeLook, NoAnswer, pageLook, pictureFile, within } from '../../support/timeout_report.mjs';

// A look at a page answers in milliseconds, also on a busy machine; the last look of a
// wait, and each look of a report, may take this long.
const LOOK_MS = 5000;

const build = process.env.KAVO_BUILD_DIR ?? path.dirname(process.env.KAVO_BIN ?? new URL('../../../build/kavo', import.meta.url).pathname);
const folder = path.join(build, 'test-artifacts', 'e2e');

const apps = new Set();

/** Counts `app` (with its `pages` and `exited`) among the apps a timeout describes, until it ends. */
export function reportOnTimeout(app) {
  apps.add(app);
  app.exited.then(() => apps.delete(app));
}

/**
 * Calls `look(ms)` every 100 ms until it answers something truthy, and answers that; `ms`
 * bounds a page call in the look to the time the wait has left. A look the page did not
 * answer in time has seen nothing yet. After `timeoutMs` the error says `what` was
 * awaited, and `detail()` (what the wait itself saw) closes it.
 */
export async function waitUntil(look, what, timeoutMs, detail = () => '') {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let seen = null;
    try {
      seen = await look(Math.max(deadline - Date.now(), LOOK_MS));
    } catch (e) {
      if (!(e instanceof NoAnswer)) throw e;
    }
    if (seen) return seen;
    if (Date.now() > deadline) throw await timeoutError(what, detail());
    await sleep(100);
  }
}

/** The error for a wait for `what` that timed out; `detail` (what the wait itself saw) closes it. */
export async function timeoutError(what, detail = '') {
  const lines = [`timed out waiting for ${what}`];
  try {
    mkdirSync(folder, { recursive: true });
    const pages = [...apps].flatMap((app) => [...(app.pages ?? [])]);
    lines.push(...(await Promise.all(pages.map(([label, client]) => lookAt(what, label, client)))), displayPicture(what));
  } catch (e) {
    lines.push(`the pages could not be read: ${e.message}`);
  }
  if (detail) lines.push(detail);
  return new Error(lines.join('\n'));
}

async function lookAt(what, label, client) {
  const lines = [];
  let look;
  try {
    look = (await within(LOOK_MS, client.Runtime.evaluate({ expression: `(${pageLook})()`, returnByValue: true }))).result?.value;
    lines.push(describeLook(`the ${label} page`, look));
  } catch (e) {
    lines.push(`the ${label} page could not be read: ${e.message}`);
  }
  // A hidden window's page paints nothing, so a picture of it never comes.
  if (look?.state?.hidden) return [...lines, `no screenshot of the ${label} page: its window is hidden`].join('\n');
  try {
    const file = pictureFile(folder, what, label);
    const { data } = await within(LOOK_MS, client.Page.captureScreenshot({ format: 'png' }));
    writeFileSync(file, Buffer.from(data, 'base64'));
    lines.push(`the ${label} page's screenshot: ${file}`);
  } catch (e) {
    lines.push(`no screenshot of the ${label} page: ${e.message}`);
  }
  return lines.join('\n');
}

function displayPicture(what) {
  const file = pictureFile(folder, what);
  try {
    execFileSync('import', ['-window', 'root', file], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 10000 });
    return `the X display's screenshot: ${file}`;
  } catch (e) {
    return `no screenshot of the X display: ${e.stderr?.toString().trim() || e.message}`;
  }
}
