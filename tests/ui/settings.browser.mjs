// The settings, My words, updates and About screens of the built chat page in
// Debian's chromium with a fake bridge: each control, the chord recorder with
// real key events, and the licences module the build generated.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appEvents, calls, emit, shot, startPages } from './harness.mjs';

let pages;

before(async () => {
  pages = await startPages();
});

after(async () => {
  await pages?.stop();
});

const setAnswers = (page, answers) => page.evaluate((a) => Object.assign(window.__fake.answers, a), answers);
const text = (page, selector) => page.locator(selector).innerText();
const lastCall = async (page, command) => (await calls(page, command)).at(-1);
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 20000 });

/** The chat page in state idle with the settings view open. */
async function openSettings(answers = {}) {
  const page = await pages.open('chat');
  await setAnswers(page, answers);
  await emit(page, 'app:state', { state: 'idle', editing: false });
  await page.click('[aria-label="Settings"]');
  await page.waitForSelector('.settings-save');
  return page;
}

describe('settings screen', () => {
  test('reads "Loading…" until the settings arrive, and shows a load failure in place of the form', async () => {
    const page = await pages.open('chat');
    await page.evaluate(() => window.__fake.hold('get_settings'));
    await emit(page, 'app:state', { state: 'idle', editing: false });
    await page.click('[aria-label="Settings"]');
    await page.waitForSelector('section.settings');
    assert.equal(await text(page, '.settings .settings-help'), 'Loading…');
    await page.evaluate(() => window.__fake.settle('get_settings', { __reject: 'The settings could not be read.' }));
    await page.waitForSelector('.settings-error');
    assert.equal(await text(page, '.settings-error'), 'The settings could not be read.');
    assert.equal(await page.locator('.settings-save').count(), 0);
  });

  test('records a chord from real keys, keeps it from the page, and saves the whole record', async () => {
    const page = await openSettings();
    assert.deepEqual((await calls(page, 'summon_set_paused')).at(-1), { paused: true });
    await page.check('text=A keyboard shortcut');
    assert.equal(await text(page, '.shortcut-keys'), 'Ctrl+Shift+K');
    await page.click('.shortcut-recorder button');
    await page.waitForSelector('.shortcut-keys--recording');
    assert.equal((await calls(page, 'summon_capture_start')).length, 1);
    assert.equal(await text(page, '.shortcut-recorder .settings-help'), 'Press the keys you want to use, together. Esc cancels.');

    await page.keyboard.down('Control');
    await until(page, () => document.querySelector('.shortcut-keys').textContent === 'Ctrl+…');
    await page.keyboard.press('ScrollLock');
    await until(page, () => document.querySelector('.shortcut-recorder .settings-help').textContent.startsWith('That key'));
    assert.equal(await text(page, '.shortcut-recorder .settings-help'), 'That key cannot be used for a shortcut. Try a letter or a number.');
    await page.keyboard.up('Control');
    await until(page, () => document.querySelector('.shortcut-keys').textContent === '…');
    await page.keyboard.press('Shift+KeyK');
    await until(page, () => document.querySelector('.shortcut-recorder .settings-help').textContent.startsWith('Hold'));
    assert.equal(await text(page, '.shortcut-recorder .settings-help'), 'Hold Ctrl, Alt or Win too (Shift alone is not enough).');
    await shot(page, 'settings-recording');
    await page.keyboard.press('Control+Shift+KeyJ');
    await page.waitForSelector('.shortcut-keys:not(.shortcut-keys--recording)');
    assert.equal(await text(page, '.shortcut-keys'), 'Ctrl+Shift+J');
    assert.equal((await calls(page, 'summon_capture_end')).length, 1);
    assert.deepEqual(await appEvents(page), ['SYNC'], 'no key reached the chat while recording');

    await page.click('.settings-save');
    await page.waitForSelector('text=Saved.');
    assert.deepEqual((await lastCall(page, 'set_settings')).settings, {
      summon: { mode: 'chord', threshold_ms: 400, chord: 'CommandOrControl+Shift+J' },
      finalPass: { enabled: true, timeout_seconds: 20 },
      microphone: { device: null },
      llm: { model_id: null },
      appearance: { animations: true },
    });
    await page.uncheck('text=Animate the mascot');
    assert.equal(await page.locator('text=Saved.').count(), 0, 'an edit clears "Saved."');
  });

  test('Escape cancels recording and keeps the old chord; leaving the screen ends recording', async () => {
    const page = await openSettings();
    await page.check('text=A keyboard shortcut');
    await page.click('.shortcut-recorder button');
    await page.waitForSelector('.shortcut-keys--recording');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.shortcut-keys:not(.shortcut-keys--recording)');
    assert.equal(await text(page, '.shortcut-keys'), 'Ctrl+Shift+K');
    await page.click('.shortcut-recorder button');
    await page.waitForSelector('.shortcut-keys--recording');
    await page.click('[aria-label="Back to chat"]');
    await until(page, () => window.__fake.calls.filter((c) => c.command === 'summon_capture_end').length === 2);
    assert.ok(!(await appEvents(page)).includes('KEY_ESC'), 'Escape stayed with the recorder');
  });

  test('a refused Save shows the native sentence and keeps the edits', async () => {
    const refusal = "could not register 'Ctrl+Shift+K': the key combination is taken by another program";
    const page = await openSettings({ set_settings: { __reject: refusal } });
    await page.check('text=A keyboard shortcut');
    await page.click('.settings-save');
    await page.waitForSelector('.settings-error');
    assert.equal(await text(page, '.settings-error'), refusal);
    assert.ok(await page.isChecked('text=A keyboard shortcut'));
    assert.equal(await page.locator('text=Saved.').count(), 0);
  });

  test('the hold time slider and its tester', async () => {
    const page = await openSettings();
    await page.focus('[aria-label="Hold time in milliseconds"]');
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector('text=Hold time: 450 ms');
    await page.click('text=Test the hold time');
    await page.waitForSelector('text=Press and hold K for 450 ms or longer, then let go.');
    await page.keyboard.down('k');
    await page.waitForTimeout(600); // a hold longer than the hold time: the result can only be "long"
    await page.keyboard.up('k');
    const line = await page.waitForSelector('text=/^Held for \\d+ ms: that summons Kavo\\.$/');
    assert.ok(Number(/\d+/.exec(await line.innerText())[0]) >= 600);
    assert.ok(!(await appEvents(page)).includes('KEY_K'), 'K does nothing else while settings are open');
    await page.click('text=Stop testing');
    assert.equal(await page.locator('text=/^Held for/').count(), 0);
  });

  test('microphones, language models, autostart and the setup buttons', async () => {
    const page = await openSettings({
      get_settings: {
        summon: { mode: 'longpress-k', threshold_ms: 400, chord: 'CommandOrControl+Shift+K' },
        finalPass: { enabled: true, timeout_seconds: 20 },
        microphone: { device: 'Headset' },
        llm: { model_id: 'llm-big' },
      },
      audio_list_devices: [
        { name: 'USB Mic', is_default: false },
        { name: 'Built-in', is_default: true },
      ],
      llm_options_list: [
        { id: 'llm-small', tag: 'small:1b', size_bytes: 1_359_292_957, recommended: true, fits: true, tested: true, warning: null },
        { id: 'llm-big', tag: 'big:8b', size_bytes: 6_583_656_264, recommended: false, fits: false, tested: false, warning: 'This model needs about 7.1 GB of memory.' },
      ],
      ollama_has: false,
    });
    const optionTexts = (label) => page.$$eval(`[aria-label="${label}"] option`, (l) => l.map((o) => o.textContent));
    assert.deepEqual(await optionTexts('Microphone'), ['System default', 'Headset (not connected)', 'USB Mic', 'Built-in (default)']);
    assert.equal(await page.inputValue('[aria-label="Microphone"]'), 'Headset');
    await page.waitForSelector('text=That microphone is not connected, so the system default is used.');
    assert.deepEqual(await optionTexts('Language model'), [
      'Automatic (best for this computer)',
      'small:1b · 1.3 GB · recommended',
      'big:8b · 6.1 GB · may not fit',
    ]);
    await page.waitForSelector('text=This model has not been tested with Kavo yet.');
    await page.waitForSelector('[role="alert"] >> text=This model needs about 7.1 GB of memory.');
    await page.waitForSelector('text=This model is not downloaded yet.');
    assert.deepEqual(await lastCall(page, 'ollama_has'), { tag: 'big:8b' });
    await setAnswers(page, { ollama_has: true });
    await page.selectOption('[aria-label="Language model"]', 'llm-small');
    await until(page, () => window.__fake.calls.filter((c) => c.command === 'ollama_has').length === 2);
    assert.deepEqual(await lastCall(page, 'ollama_has'), { tag: 'small:1b' });
    assert.equal(await page.locator('text=This model is not downloaded yet.').count(), 0);
    await shot(page, 'settings-lists');

    // Autostart acts at once and reads its state back.
    await setAnswers(page, { 'plugin:autostart|is_enabled': true });
    // The box shows the state read back after the switch, not the click itself.
    await page.click('text=Start Kavo when I log in');
    await until(page, () => window.__fake.calls.some((c) => c.command === 'plugin:autostart|enable'));
    await page.waitForFunction(() => [...document.querySelectorAll('label')].find((l) => l.textContent === 'Start Kavo when I log in')?.querySelector('input').checked);
    assert.equal((await calls(page, 'set_settings')).length, 0, 'autostart is not part of Save');

    await page.click('text=Repair models');
    await until(page, () => window.__fake.calls.some((c) => c.args?.payload?.type === 'SETUP_START'));
    await page.waitForSelector('.chat-header');
    assert.equal(await page.locator('.settings').count(), 0, 'the view went back to the chat');
  });

  test('reset asks first, Cancel changes nothing; Yes resets, turns autostart off and reloads the words', async () => {
    const page = await openSettings({ 'plugin:autostart|is_enabled': true, get_vocabulary: ['Kavo'] });
    await page.waitForSelector('.vocab-word');
    await page.click('text=Reset everything');
    const dialog = page.locator('[role="alertdialog"][aria-label="Confirm reset"]');
    assert.equal(
      await dialog.locator('.settings-help').innerText(),
      'Reset all settings and delete your words and your token savings history? Downloaded models are kept.',
    );
    await dialog.locator('text=Cancel').click();
    assert.equal((await calls(page, 'reset_everything')).length, 0);
    const defaults = await page.evaluate(() => window.__fake.answers.get_settings);
    await setAnswers(page, { reset_everything: defaults, get_vocabulary: [], 'plugin:autostart|is_enabled': false });
    await page.click('text=Reset everything');
    await page.click('text=Yes, reset everything');
    await page.waitForSelector('text=No words yet.');
    assert.equal((await calls(page, 'reset_everything')).length, 1);
    assert.equal((await calls(page, 'plugin:autostart|disable')).length, 1);
    assert.equal(await page.isChecked('text=Start Kavo when I log in'), false);
  });
});

describe('My words', () => {
  test('add, edit, delete, and Escape in an edit field closes it without reaching the chat', async () => {
    const page = await openSettings({ get_vocabulary: [] });
    await page.waitForSelector('text=No words yet.');
    assert.ok(await page.isDisabled('text=Export…'), 'nothing to export');
    assert.ok(await page.isDisabled('.settings-row button:text("Add")'));
    await page.fill('[aria-label="New word"]', 'sherpa onnx');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vocab-word:text("sherpa onnx")');
    assert.equal(await page.inputValue('[aria-label="New word"]'), '');
    await page.fill('[aria-label="New word"]', 'Kavo');
    await page.click('.settings-row button:text("Add")');
    await page.waitForSelector('.vocab-word:text("Kavo")');

    await page.click('button[aria-label="Edit sherpa onnx"]');
    const field = page.locator('input[aria-label="Edit sherpa onnx"]');
    assert.ok(await field.evaluate((e) => e === document.activeElement), 'the field takes the focus');
    await field.fill('changed');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vocab-word:text("sherpa onnx")');
    const stores = (await calls(page, 'set_vocabulary')).length;
    await page.waitForTimeout(100);
    assert.equal((await calls(page, 'set_vocabulary')).length, stores, 'Escape saved nothing');
    const events = await appEvents(page);
    assert.ok(!events.includes('EDIT_END') && !events.includes('KEY_ESC'), `Escape reached the chat: ${events}`);

    await page.click('button[aria-label="Edit sherpa onnx"]');
    await page.fill('input[aria-label="Edit sherpa onnx"]', 'Sherpa-ONNX');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vocab-word:text("Sherpa-ONNX")');
    assert.deepEqual((await lastCall(page, 'set_vocabulary')).words, ['Sherpa-ONNX', 'Kavo']);
    await page.click('button[aria-label="Delete Kavo"]');
    await until(page, () => document.querySelectorAll('.vocab-word').length === 1);
    assert.deepEqual((await lastCall(page, 'set_vocabulary')).words, ['Sherpa-ONNX']);
    await shot(page, 'settings-words');
  });

  test('a refused Add keeps the typed word with the sentence; the field empties only when the stored list comes back', async () => {
    const page = await openSettings({ get_vocabulary: ['one'], set_vocabulary: { __reject: 'The word list could not be saved.' } });
    await page.waitForSelector('.vocab-word:text("one")');
    await page.fill('[aria-label="New word"]', 'two');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.settings-group .settings-error');
    assert.equal(await text(page, '.settings-group .settings-error'), 'The word list could not be saved.');
    assert.equal(await page.inputValue('[aria-label="New word"]'), 'two', 'the word is still there to try again');
    assert.deepEqual(await page.$$eval('.vocab-word', (l) => l.map((w) => w.textContent)), ['one']);

    await page.evaluate(() => {
      delete window.__fake.answers.set_vocabulary;
      window.__fake.hold('set_vocabulary');
    });
    await page.click('.settings-row button:text("Add")');
    await until(page, () => window.__fake.calls.filter((c) => c.command === 'set_vocabulary').length === 2);
    assert.equal(await page.inputValue('[aria-label="New word"]'), 'two', 'kept while the list is being stored');
    await page.evaluate(() => window.__fake.settle('set_vocabulary', ['one', 'two']));
    await page.waitForSelector('.vocab-word:text("two")');
    await until(page, () => document.querySelector('[aria-label="New word"]').value === '');
    assert.equal(await page.locator('.settings-group .settings-error').count(), 0);
  });

  test('import and export through the file dialogs; a failure shows its sentence', async () => {
    const page = await openSettings({
      get_vocabulary: ['one'],
      'plugin:dialog|open': '/home/user/words.txt',
      vocabulary_import: ['one', 'two'],
      'plugin:dialog|save': '/home/user/kavo-vocabulary.txt',
    });
    await page.click('text=Import…');
    await page.waitForSelector('.vocab-word:text("two")');
    assert.deepEqual(await lastCall(page, 'plugin:dialog|open'), {
      options: { multiple: false, filters: [{ name: 'Text', extensions: ['txt'] }] },
    });
    assert.deepEqual(await lastCall(page, 'vocabulary_import'), { path: '/home/user/words.txt' });
    await page.click('text=Export…');
    await until(page, () => window.__fake.calls.some((c) => c.command === 'vocabulary_export'));
    assert.deepEqual(await lastCall(page, 'plugin:dialog|save'), {
      options: { defaultPath: 'kavo-vocabulary.txt', filters: [{ name: 'Text', extensions: ['txt'] }] },
    });
    assert.deepEqual(await lastCall(page, 'vocabulary_export'), { path: '/home/user/kavo-vocabulary.txt' });

    await setAnswers(page, { 'plugin:dialog|open': null });
    await page.click('text=Import…');
    await page.waitForTimeout(100);
    assert.equal((await calls(page, 'vocabulary_import')).length, 1, 'a dismissed dialog changes nothing');
    await setAnswers(page, { 'plugin:dialog|open': '/x', vocabulary_import: { __reject: 'That does not look like a text file.' } });
    await page.click('text=Import…');
    await page.waitForSelector('.settings-group .settings-error');
    assert.equal(await text(page, '.settings-group .settings-error'), 'That does not look like a text file.');
    assert.deepEqual(await page.$$eval('.vocab-word', (l) => l.map((w) => w.textContent)), ['one', 'two'], 'nothing lost');
  });
});

describe('updates panel', () => {
  const available = {
    status: 'available',
    current: '0.1.1',
    latest: '0.2.0',
    notes: 'Faster start.\nFewer bugs.',
    page_url: 'https://github.com/quenlark-hub/Kavo/releases/tag/v0.2.0',
    installable: true,
    reason: null,
    size_bytes: 48_200_000,
  };
  const updates = (page) => page.locator('fieldset:has(legend:text("Updates"))');

  test('check, download with progress, cancel, then download and install', async () => {
    const page = await openSettings({ check_for_update: available });
    await page.waitForSelector('text=You have Kavo 0.1.1.');
    await page.click('text=Check for updates');
    await page.waitForSelector('.update-available');
    assert.equal(await updates(page).locator('.update-available > div').first().innerText(), 'Kavo 0.2.0 is available (you have 0.1.1; download 48 MB).');
    assert.equal(await text(page, '.update-notes'), 'Faster start.\nFewer bugs.');

    await page.evaluate(() => window.__fake.hold('download_update'));
    await page.click('text=Download and install');
    await page.waitForSelector('text=Downloading the update…');
    assert.ok(await page.isDisabled('text=Check for updates'));
    assert.equal(await page.getAttribute('progress[aria-label="Update download"]', 'value'), null, 'a sliding bar');
    await emit(page, 'update:progress', { received: 24_100_000, total: 48_200_000 });
    await page.waitForSelector('text=Downloading Kavo 0.2.0 · 50%');
    assert.equal(await page.getAttribute('progress[aria-label="Update download"]', 'value'), '50');
    await shot(page, 'settings-update-downloading');
    await updates(page).locator('button:text("Cancel")').click();
    assert.equal((await calls(page, 'cancel_update_download')).length, 1);
    await page.evaluate(() => window.__fake.settle('download_update', { __reject: 'The download was cancelled.' }));
    await page.waitForSelector('text=The download was cancelled.');

    await page.click('text=Check for updates');
    await page.click('text=Download and install');
    await page.waitForSelector('text=Kavo 0.2.0 is downloaded and checked. Installing closes Kavo while the installer runs.');
    await setAnswers(page, { install_update: { __reject: 'There is no downloaded update to install.' } });
    await page.evaluate(() => window.__fake.hold('install_update'));
    await page.click('text=Install now');
    await page.waitForSelector('button:text("Opening the installer…"):disabled');
    await page.evaluate(() => window.__fake.settle('install_update', { __reject: 'The installer could not be started.' }));
    await page.waitForSelector('text=The installer could not be started.');
  });

  test('no release, up to date, not installable, and a failed check', async () => {
    const page = await openSettings({ check_for_update: { status: 'no-release', current: '0.1.1' } });
    await page.click('text=Check for updates');
    await page.waitForSelector('text=No update has been published yet, so you have the newest Kavo.');
    await setAnswers(page, { check_for_update: { status: 'up-to-date', current: '0.1.1', latest: '0.1.1' } });
    await page.click('text=Check for updates');
    await page.waitForSelector('text=You have the newest version (0.1.1).');
    const reason = 'This release has no installer for this computer.';
    await setAnswers(page, {
      check_for_update: { ...available, notes: '', installable: false, reason, size_bytes: null },
      open_release_page: { __reject: "That is not a page of Kavo's releases." },
    });
    await page.click('text=Check for updates');
    await page.waitForSelector(`text=${reason}`);
    assert.equal(await updates(page).locator('.update-available > div').first().innerText(), 'Kavo 0.2.0 is available (you have 0.1.1).');
    assert.equal(await page.locator('.update-notes').count(), 0);
    assert.equal(await page.locator('text=Download and install').count(), 0);
    await page.click('text=Open the release page');
    await page.waitForSelector("text=That is not a page of Kavo's releases.");
    assert.deepEqual(await lastCall(page, 'open_release_page'), { url: available.page_url });
    await setAnswers(page, { check_for_update: { __reject: 'The update check timed out.' } });
    await page.click('text=Check for updates');
    await page.waitForSelector('[role="alert"] >> text=The update check timed out.');
  });
});

describe('About page', () => {
  test('loads the licences chunk only when opened, groups and searches it', async () => {
    const chunks = readdirSync(path.join(pages.dist, 'assets')).filter((f) => /^licenses-.*\.js$/.test(f));
    assert.equal(chunks.length, 1, 'the licences are a chunk of their own');
    const page = await pages.open('chat');
    const loaded = () => page.evaluate(() => performance.getEntriesByType('resource').some((r) => /licenses-/.test(r.name)));
    assert.equal(await loaded(), false, 'not loaded with the page');
    await emit(page, 'app:state', { state: 'idle', editing: false });
    await page.click('[aria-label="About Kavo"]');
    await page.waitForSelector('.about-group');
    assert.equal(await loaded(), true);
    assert.equal(await text(page, '.about-version-line'), 'Version 0.1.1');
    assert.equal(await text(page, '.about-privacy'), 'Your voice and prompts never leave this device.');
    const headings = await page.$$eval('.about-group', (l) => l.map((h) => h.textContent));
    assert.deepEqual(headings.map((h) => h.replace(/ \(\d+\)$/, '')), ['Application', 'Runtimes', 'Models', 'Libraries']);
    assert.deepEqual(headings.slice(0, 2), ['Application (1)', 'Runtimes (4)']);
    assert.equal(await page.locator('.about-detail').count(), 0, 'entries are built only when opened');
    await page.click('.about-entry summary:has-text("react-dom")');
    await page.waitForSelector('.about-text');
    assert.match(await text(page, '.about-text'), /MIT License/);
    await shot(page, 'about');

    await page.fill('[aria-label="Search licences"]', 'mit');
    await until(page, () => !document.querySelector('.about-group')?.textContent.startsWith('Application'));
    const names = await page.$$eval('.about-entry', (l) => l.map((e) => e.querySelector('summary').textContent.toLowerCase()));
    assert.ok(names.length > 0 && names.every((n) => n.includes('mit')), names.join('\n'));
    await page.fill('[aria-label="Search licences"]', 'no such thing ');
    await page.waitForSelector('text=No licences match "no such thing ".');
    assert.deepEqual(page.errors, []);
  });

  test('shows "unknown" when the version query fails', async () => {
    const page = await pages.open('chat');
    await setAnswers(page, { 'plugin:app|version': { __reject: 'no version' } });
    await emit(page, 'app:state', { state: 'idle', editing: false });
    await page.click('[aria-label="About Kavo"]');
    await page.waitForSelector('.about-group');
    assert.equal(await text(page, '.about-version-line'), 'Version unknown');
  });
});
