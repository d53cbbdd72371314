// The chat window at its fixed 420x560 with the app's own font, as a user sees it: each
// wizard screen shows its consent box and buttons without scrolling (walked with real
// clicks at them where they lie), and long unbroken text from outside (checksums, model
// tags, URLs) wraps inside its box in the setup error box and the updates panel, and the
// result's buttons keep each label on one line beside its token count.
// Screenshots land in test-artifacts/e2e of the build folder.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { ReleasesStandin } from '../standin/releases.mjs';
import { makeHome, RunningApp } from './lib/app.mjs';
import { buttonNamed, chatWindow, click, holdKeyUntil, keys, offerClipboard, pointAndClick, startWindowManager, stopHelpers, until } from './lib/desktop.mjs';
import { dictate, markSetupDone, prepareSpeech, startStandinOnAppPort, waitForEvent, watchChat } from './lib/dictation.mjs';
import { linesOf, placesOf, widthsOf } from './lib/geometry.mjs';
import { screenshot } from './lib/layout.mjs';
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
  await wayForward(app, screen, enabled);
  const element = `[...document.querySelectorAll(${JSON.stringify(wayForwardSelector(screen))})].find((e) => e.textContent.trim() === ${JSON.stringify(what)})`;
  await pointAndClick(app, element); // where it lies, scrolling nothing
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

// A transcript of many words, cleaned down to a third: tens of thousands of tokens out and saved.
const WORD = 'internationalisation ';
const LONG_TRANSCRIPT = WORD.repeat(6000).trim();
const LONG_CLEAN = WORD.repeat(2000).trim();

const newResult = (seen) => ([n, p]) => n === 'app:result' && p !== null && p.id > seen;

// The result view's steps, each from where the one before left it: what the user does,
// the buttons then shown in order, and what the token count must be to test its width.
const RESULT_CASES = [
  {
    name: 'without attachments',
    reach: async (app) => (await dictate(app)).outcome[1],
    buttons: ['Copy', 'Make it again'],
  },
  {
    name: 'with an attachment',
    reach: async (app, home, result) => {
      const file = path.join(home.home, 'notes.txt');
      writeFileSync(file, 'Buy milk\nand bread\n');
      await offerClipboard(`file://${file}\n`, 'text/uri-list');
      // The user clicks into the chat, so that Ctrl+V goes to it.
      await click(app, '.result-card');
      await app.waitFor('chat', 'document.hasFocus()');
      keys('ctrl+v');
      await app.waitFor('chat', `document.querySelector('.chip-name')?.textContent === 'notes.txt'`);
      return result;
    },
    buttons: ['Copy', 'Copy with attachment text', 'Make it again'],
  },
  {
    name: 'with an attachment and a long token count',
    reach: async (app, home, result, standin) => {
      await standin.configure({ rules: [{ kind: 'cleanup', respond: { content: { clean_text: LONG_CLEAN } } }] });
      await click(app, '[aria-label="Edit transcript"]');
      await app.waitFor('chat', `document.activeElement?.matches('.transcript-editor') ?? false`);
      await offerClipboard(LONG_TRANSCRIPT);
      keys('ctrl+a', 'ctrl+v');
      await app.waitFor('chat', `document.querySelector('.transcript-editor')?.value === ${JSON.stringify(LONG_TRANSCRIPT)}`);
      await click(app, '[aria-label="Save edits"]');
      await app.waitFor('chat', `!document.querySelector('.transcript-editor')`);
      await click(app, '.result-actions button', 'Make it again');
      const [, next] = await waitForEvent(app, newResult(result.id), 'the result made again', 60000);
      return next;
    },
    buttons: ['Copy', 'Copy with attachment text', 'Make it again'],
    long: true,
  },
  {
    name: 'with a long token count, without attachments',
    reach: async (app, home, result) => {
      await click(app, '[aria-label="Remove notes.txt"]');
      await app.waitFor('chat', `!document.querySelector('.chip')`);
      return result;
    },
    buttons: ['Copy', 'Make it again'],
    long: true,
  },
];

test('a result keeps each button label on one line inside the window, with and without attachments and with a long token count', async () => {
  const home = makeHome();
  markSetupDone(home);
  const speech = prepareSpeech(home);
  const standin = await startStandinOnAppPort();
  const app = await RunningApp.start({ env: { ...home.env, ...speech } });
  try {
    await watchChat(app);
    let result = null;
    const faults = [];
    for (const { name, reach, buttons, long } of RESULT_CASES) {
      result = await reach(app, home, result, standin);
      assert.equal(result.tokensOut >= 10000 && result.tokensSaved >= 10000, !!long, `${name}: tokens ${result.tokensOut} out, ${result.tokensSaved} saved`);
      const saved = result.tokensSaved > 0 ? ` · saved ≈ ${result.tokensSaved}` : '';
      const expected = [...buttons, `≈ ${result.tokensOut} tokens${saved}`];
      const shows = `document.querySelector('.result-card')?.textContent.length === ${result.prompt.length} && [...document.querySelectorAll('.result-actions > *')].map((e) => e.textContent).join('|') === ${JSON.stringify(expected.join('|'))}`;
      const lines = await app.waitFor('chat', `(${shows} && ${fontReady}) ? ${linesOf('.result-actions > *')} : null`);
      await app.eval('chat', `document.querySelector('.result-actions').scrollIntoView({ block: 'center' })`);
      await screenshot(app, `result-${name.replace(/[^a-z]+/g, '-')}`);
      assert.deepEqual(lines.map((l) => l.what), expected, name);
      const broken = lines.filter((l) => l.lines !== 1 || !l.across);
      const widths = await app.eval('chat', widthsOf('html, .chat-body, .result, .result-actions'));
      const wide = widths.filter((w) => w.scrollWidth > w.clientWidth || w.textPast > 0);
      if (broken.length > 0 || wide.length > 0) faults.push({ name, broken, wide });
    }
    assert.deepEqual(faults, [], "labels on more than one line, or past the window's edge");
  } finally {
    await app.quit();
    await standin.stop();
    home.cleanup();
  }
});
