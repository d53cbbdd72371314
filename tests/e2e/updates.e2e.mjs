// Updates in the real app, used as a user in Settings: a check against the releases
// stand-in, a download whose bar moves and that Cancel stops, a second download to its
// verified end, and "Install now" handing the package to a stand-in xdg-open on PATH,
// after which Kavo quits.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { ReleasesStandin } from '../standin/releases.mjs';
import { makeHome, RunningApp } from './lib/app.mjs';
import { chatWindow, click, holdKeyUntil, startWindowManager, stopHelpers, until } from './lib/desktop.mjs';
import { markSetupDone } from './lib/dictation.mjs';

const home = makeHome();
const PACKAGE = 'kavo_0.2.0_amd64.deb';
const ASSET_PATH = `/quenlark-hub/Kavo/releases/download/v0.2.0/${PACKAGE}`;
const bytes = randomBytes(4 * 1024 * 1024);
const opened = path.join(home.home, 'xdg-open.log');
let releases;
let app;

const text = (selector) => app.eval('chat', `document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
const barValue = () => app.eval('chat', `document.querySelector('progress[aria-label="Update download"]')?.value ?? null`);

/** Waits until the download bar shows a value above `floor` and answers it once it holds still. */
async function barAbove(floor) {
  return until(async () => {
    const v = await barValue();
    return v !== null && v > floor && v < 100 && v;
  }, `the bar to pass ${floor}%`);
}

before(async () => {
  releases = await new ReleasesStandin().start();
  releases.publish('quenlark-hub/Kavo', { tag: 'v0.2.0', body: 'Faster start.', assets: [{ name: PACKAGE, bytes }] });
  // The download pauses a quarter and three quarters in, until the test lets it go on.
  releases.pace(ASSET_PATH, [bytes.length / 4, (bytes.length * 3) / 4]);
  // The desktop's opener, replaced by one that records what it was asked to open.
  const bin = path.join(home.home, 'bin');
  mkdirSync(bin);
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  markSetupDone(home);
  await startWindowManager();
  app = await RunningApp.start({
    env: {
      ...home.env,
      PATH: `${bin}:${process.env.PATH}`,
      KAVO_RELEASES_API_ORIGIN: releases.url,
      KAVO_RELEASES_WEB_ORIGIN: releases.url,
    },
  });
  await holdKeyUntil('k', () => chatWindow()?.mapped, 'the chat to show');
  await click(app, '[aria-label="Settings"]');
  await until(() => app.eval('chat', `!!document.querySelector('.settings-save')`), 'the settings form');
});

after(async () => {
  if (app) await app.quit();
  stopHelpers();
  if (releases) await releases.stop();
  home.cleanup();
});

async function checkAndDownload() {
  await click(app, 'button', 'Check for updates');
  await until(async () => (await text('.update-available strong'))?.trim() === 'Kavo 0.2.0 is available', 'the available update');
  assert.equal(await text('.update-notes'), 'Faster start.');
  await click(app, 'button', 'Download and install');
}

test('Cancel stops a download on its way; the panel says so', async () => {
  await checkAndDownload();
  const shown = await barAbove(0);
  assert.ok(shown <= 25, `the bar shows what arrived: ${shown}`);
  await click(app, 'button', 'Cancel');
  await until(async () => (await text('.settings-error')) === 'The download was cancelled.', 'the cancel to be reported');
  assert.equal(await barValue(), null, 'the bar is gone');
});

test('a download to its end: the bar moves, the package is verified, Install now opens it with xdg-open and Kavo quits', async () => {
  await checkAndDownload();
  const first = await barAbove(0);
  releases.step();
  const second = await barAbove(Math.max(first, 25));
  assert.ok(second <= 75, `the bar shows what arrived: ${first}% then ${second}%`);
  assert.match(await text('progress[aria-label="Update download"] + .settings-help'), /^Downloading Kavo 0\.2\.0 · \d+%$/);
  releases.step();
  const ready = `[...document.querySelectorAll('.settings-row span')].some((s) => s.textContent.startsWith('Kavo 0.2.0 is downloaded and checked.'))`;
  await until(() => app.eval('chat', ready), 'the ready line');
  const installer = path.join(home.dataDir, 'updates', PACKAGE);
  assert.ok(readFileSync(installer).equals(bytes), 'the whole package is in the updates folder');
  assert.equal(existsSync(opened), false, 'nothing opened before Install now');

  await click(app, 'button', 'Install now');
  await until(() => existsSync(opened), 'xdg-open to be run');
  const { code } = await app.exited;
  assert.equal(code, 0, 'Kavo quit so the installer can replace it');
  assert.equal(readFileSync(opened, 'utf8'), `${installer}\n`, 'one argument: the verified package');
  app = null;
});
