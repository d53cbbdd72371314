// The chat window at its fixed 420x560 with the app's own font, as a user sees it: each
// wizard screen shows its consent box and buttons without scrolling (walked with real
// clicks at them where they lie), and long unbroken text from outside (checksums, model
// tags, URLs) wraps inside its box in the setup error box and the updates panel.
// Screenshots land in test-artifacts/e2e of the build folder.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { ReleasesStandin } from '../standin/releases.mjs';
import { makeHome, RunningApp } from './lib/app.mjs';
import { buttonNamed, chatWindow, click, holdKeyUntil, startWindowManager, stopHelpers, until } from './lib/desktop.mjs';
import { markSetupDone, startStandinOnAppPort } from './lib/dictation.mjs';
import { placesOf, widthsOf } from './lib/geometry.mjs';
import { clickWhereItIs, screenshot } from './lib/layout.mjs';
import { chatState, onScreen } from './lib/setup.mjs';
import { testCatalogue } from './lib/standins.mjs';

before(async () => {
  await startWindowManager();
});
after(() => stopHelpers());

const CONSENT = 'I agree to download these (and install Ollama if it is missing).';
const fontReady = `document.fonts.status === 'loaded' && document.fonts.check('13px "Outfit Variable"')`;

// The consent boxes and buttons of a wizard screen.
const wayForwardSelector = (screen) => `section[aria-label="${screen}"] :is(.setup-consent, .setup-actions button)`;

/**
 * Waits until the wizard shows `screen` and `ready` holds, then checks that its consent
 * boxes and buttons all lie in view with nothing scrolled; answers them.
 */
async function wayForward(app, screen, ready = 'true') {
  const selector = wayForwardSelector(screen);
  const places = await app.waitFor('chat', `(${onScreen(screen)} && ${fontReady} && ${ready}) ? ${placesOf(selector)} : null`, 120000);
  const hidden = places.items.filter((p) => !p.inView).map((p) => `"${p.what}" at ${Math.round(p.top)}-${Math.round(p.bottom)} px, view ends at ${Math.round(p.visibleBottom)} px`);
  assert.deepEqual(hidden, [], `${screen}: out of view without scrolling`);
  assert.deepEqual(places.scrolled, [], `${screen}: nothing is scrolled`);
  return places.items;
}

/** Clicks the consent box or button of `screen` whose text is `what`, once it is enabled, where it lies. */
async function press(app, screen, what) {
  const enabled = `[...document.querySelectorAll('section[aria-label="${screen}"] :is(.setup-consent input, .setup-actions button)')].some((e) => !e.disabled && (e.closest('label') ?? e).textContent.trim() === ${JSON.stringify(what)})`;
  const items = await wayForward(app, screen, enabled);
  const element = `[...document.querySelectorAll(${JSON.stringify(wayForwardSelector(screen))})].find((e) => e.textContent.trim() === ${JSON.stringify(what)})`;
  await clickWhereItIs(app, element, items.find((p) => p.what === what));
}

/** Checks that no box of `selector` shows a horizontal scroll or lets its text run past its edge; answers the widths. */
async function textWraps(app, selector, what) {
  const widths = await app.eval('chat', widthsOf(selector));
  assert.ok(widths.length > 0, `${what}: ${selector} is shown`);
  const wide = widths.filter((w) => w.scrollWidth > w.clientWidth || w.textPast > 0);
  assert.deepEqual(wide, [], `${what}: boxes wider than the window`);
  return widths;
}

// The screen's first check runs on arrival; its button reads `name` once that is over.
const shown = (name) => `!!(${buttonNamed(name)})`;

// Each screen of the simulated walk: what must be in view once `ready` holds, and what the user clicks.
const WALK = [
  { screen: 'Welcome', shows: [CONSENT, 'Continue'], clicks: [CONSENT, 'Continue'] },
  { screen: 'Language model', ready: `!!document.querySelector('.setup-progress-text')`, shows: ['Cancel'], clicks: [] },
  { screen: 'Speech models', ready: `!!document.querySelector('.setup-progress-text')`, shows: ['Cancel'], clicks: [] },
  { screen: 'Microphone', ready: shown('Allow microphone'), shows: ['Allow microphone'], clicks: ['Allow microphone'] },
  {
    screen: 'Summon key',
    ready: shown('Turn on hold-K'),
    shows: ['Turn on hold-K', 'Skip and use Cmd+Shift+K instead'],
    clicks: ['Turn on hold-K'],
  },
  {
    screen: 'Done',
    ready: `document.querySelector('[data-testid="summon-key"]').textContent === 'Hold the K key'`,
    shows: ['Start Kavo when I log in', 'Start using Kavo', 'About and licences'],
    clicks: ['Start using Kavo'],
  },
];

test('every wizard screen shows its consent and its buttons without scrolling; the user walks it by clicking them where they lie', async () => {
  const home = makeHome();
  const app = await RunningApp.start({ env: { ...home.env, KAVO_MOCK_SETUP: '1' } });
  try {
    await app.waitFor('chat', `!!document.querySelector('.setup-mock')`, 30000);
    for (const { screen, ready, shows, clicks } of WALK) {
      const items = await wayForward(app, screen, ready);
      assert.deepEqual(items.map((p) => p.what), shows, screen);
      await screenshot(app, `wizard-${screen.toLowerCase().replace(/ /g, '-')}`);
      for (const what of clicks) await press(app, screen, what);
    }
    await app.waitFor('chat', `${chatState} === 'idle'`, 30000);
  } finally {
    await app.quit();
    home.cleanup();
  }
});

test('a corrupted download names both checksums inside the setup error box, with its buttons in view', async () => {
  const home = makeHome();
  const releases = await new ReleasesStandin().start();
  const engine = await startStandinOnAppPort();
  // The catalogue's checksums are of these bytes; the server sends others of the same size.
  const catalogue = testCatalogue(home.home, releases, { stream: Buffer.alloc(4096, 1), whisper: Buffer.alloc(4096, 2) });
  for (const [p] of releases.files) releases.serve(p, Buffer.alloc(4096, 3));
  const app = await RunningApp.start({ env: { ...home.env, ...catalogue } });
  try {
    await press(app, 'Welcome', CONSENT);
    await app.waitFor('chat', `document.querySelector('.setup-consent input').checked`);
    await press(app, 'Welcome', 'Continue');
    await app.waitFor('chat', `!!document.querySelector('.setup-error')`, 120000);
    assert.match(
      await app.eval('chat', `document.querySelector('.setup-error p').textContent`),
      /^The downloaded file is corrupted \(expected checksum [0-9a-f]{64}, got [0-9a-f]{64}\)/,
    );
    await screenshot(app, 'wizard-error-checksum');
    await textWraps(app, 'html, .chat-body, .setup, .setup-error, .setup-error p', 'setup error');
    assert.deepEqual((await wayForward(app, 'Speech models')).map((p) => p.what), ['Try again', 'Copy details']);
  } finally {
    await app.quit();
    await engine.stop();
    await releases.stop();
    home.cleanup();
  }
});

test('a release with an overlong tag, then notes with a long address: the updates panel wraps both', async () => {
  const home = makeHome();
  markSetupDone(home);
  const releases = await new ReleasesStandin().start();
  const tag = `nightly-${'3f9c2a71e4b08d56'.repeat(4)}`;
  releases.publish('quenlark-hub/Kavo', { tag });
  const app = await RunningApp.start({
    env: { ...home.env, KAVO_RELEASES_API_ORIGIN: releases.url, KAVO_RELEASES_WEB_ORIGIN: releases.url },
  });
  try {
    await holdKeyUntil('k', () => chatWindow()?.mapped, 'the chat to show');
    await click(app, '[aria-label="Settings"]');
    await until(() => app.eval('chat', `!!document.querySelector('.settings-save')`), 'the settings form');
    await textWraps(app, 'html, .chat-body, .settings, .settings-group', 'settings');

    await click(app, 'button', 'Check for updates');
    await app.waitFor('chat', `document.querySelector('.settings-error')?.textContent.includes(${JSON.stringify(tag)})`);
    await app.eval('chat', `document.querySelector('.settings-error').scrollIntoView({ block: 'center' })`);
    await screenshot(app, 'updates-error-tag');
    await textWraps(app, 'html, .chat-body, .settings, .settings-group, .settings-error', 'update check error');

    const notes = `Checksums: https://example.invalid/SHA256SUMS?digest=${'d8250f6a91c3b7e0'.repeat(4)}`;
    releases.publish('quenlark-hub/Kavo', { tag: 'v0.2.0', body: notes, assets: [{ name: 'kavo_0.2.0_amd64.deb', bytes: Buffer.alloc(64) }] });
    await click(app, 'button', 'Check for updates');
    await app.waitFor('chat', `document.querySelector('.update-notes')?.textContent === ${JSON.stringify(notes)}`);
    await app.eval('chat', `document.querySelector('.update-notes').scrollIntoView({ block: 'center' })`);
    await screenshot(app, 'updates-notes-address');
    await textWraps(app, 'html, .chat-body, .settings, .settings-group, .update-notes', 'update notes');
  } finally {
    await app.quit();
    await releases.stop();
    home.cleanup();
  }
});
