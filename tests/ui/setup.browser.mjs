// The setup wizard in the chat page, in Debian's chromium with the fake bridge:
// the whole walk against the simulated backend, then each screen's states
// against scripted answers of the real backend's commands.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { calls, emit, holdClock, nextText, shot, startPages } from './harness.mjs';

let pages;
before(async () => {
  pages = await startPages();
});
after(async () => {
  await pages?.stop();
});

const STEPS = ['welcome', 'ollama', 'llm', 'stt', 'microphone', 'summon'];
const state = (done, extra = {}) => ({
  version: 1,
  consent: true,
  steps: Object.fromEntries(STEPS.map((s) => [s, done.includes(s) ? 'done' : 'pending'])),
  repair: false,
  ...extra,
});
const LINUX = { ram_bytes: 16 * 2 ** 30, free_disk_bytes: 250e9, cpu_cores: 4, arch: 'x86_64', os: 'linux', gpu: { kind: 'nvidia', vram_bytes: 8e9 } };
const TIER = {
  result: 'tier', id: 'mid', llm_model_id: 'llm-b', llm_tag: 'model-b:4b', stt_final_model_id: 'final-b',
  stt_stream_model_id: 'stream-b', installed_bytes: 3.5e9, disk_needed_bytes: 5.25e9, memory_needed_bytes: 4e9,
};
const MODELS = [
  { id: 'llm-b', kind: 'llm', size_bytes: 3e9, installed: false },
  { id: 'stream-b', kind: 'stt-stream', size_bytes: 200e6, installed: false },
  { id: 'final-b', kind: 'stt-final', size_bytes: 300e6, installed: false },
];

/** The chat page with the real backend's commands answering as given, opened on the wizard. */
async function wizard(answers, { failures = {}, pending = [] } = {}) {
  const page = await pages.open('chat');
  await page.evaluate(([a, f, p]) => {
    Object.assign(window.__fake.answers, a);
    for (const [command, message] of Object.entries(f)) window.__fake.answers[command] = { __reject: message };
    for (const c of p) window.__fake.hold(c);
  }, [{ get_hardware_profile: LINUX, select_model_tier: TIER, list_models: MODELS, ollama_status: { state: 'running', version: '0.9.0' }, ...answers }, failures, pending]);
  await emit(page, 'app:state', { state: 'setup', editing: false });
  return page;
}

const text = (page, sel) => page.textContent(sel);
const button = (page, name) => page.getByRole('button', { name, exact: true });
const marks = (page) =>
  page.$$eval('.setup-steps li', (l) => l.map((e) => `${e.querySelector('.setup-mark').getAttribute('aria-label')}${e.classList.contains('setup-step-current') ? '*' : ''}`));
const textShown = ([s, t]) => (document.querySelector(s)?.textContent ?? '').includes(t);
const screenShown = (name) => document.querySelector(`section[aria-label="${name}"]`) !== null;

// Pages whose clock the test holds. The simulated backend takes its time on the
// page's clock, so there the walk stands still but while a wait runs the clock on,
// a tenth of a second at a time (at most a minute in all), until it sees what it
// waits for: no state passes unseen, and the test acts on the state it saw.
const held = new WeakSet();
const TICK_MS = 100;
const hold = async (page) => {
  await holdClock(page);
  held.add(page);
};
const letGo = async (page) => {
  held.delete(page);
  await page.clock.resume();
};
const onward = async (page, shown, arg) => {
  if (!held.has(page)) return;
  for (let ms = 0; ms < 60000 && !(await page.evaluate(shown, arg)); ms += TICK_MS) await page.clock.runFor(TICK_MS);
};
const waitText = async (page, sel, expected, timeout = 60000) => {
  await onward(page, textShown, [sel, expected]);
  return page.waitForFunction(textShown, [sel, expected], { timeout });
};
const screen = async (page, name, timeout = 60000) => {
  await onward(page, screenShown, name);
  return page.waitForSelector(`section[aria-label="${name}"]`, { timeout });
};

describe('the walk with the simulated backend', () => {
  test('from the welcome to Start using, with a cancelled download, Try again and Copy details', async () => {
    const page = await pages.open('chat', { query: 'mock=1', clock: true });
    // Held while the steps that install by themselves run; from the microphone on, each screen waits for the user.
    await hold(page);
    await emit(page, 'app:state', { state: 'setup', editing: false });
    await screen(page, 'Welcome');
    assert.equal(await text(page, '.setup-mock'), 'Simulated setup (development): nothing is downloaded or installed.');
    assert.equal(await text(page, '.setup-header h2'), 'Set up Kavo');
    assert.equal(await text(page, '.setup-count'), 'Step 1 of 6');
    assert.equal(await page.getAttribute('.setup-steps', 'aria-label'), 'Steps');
    assert.deepEqual(await marks(page), ['not started*', 'not started', 'not started', 'not started', 'not started', 'not started']);
    assert.deepEqual(await page.$$eval('.setup-steps li', (l) => l.map((e) => e.textContent)), [
      '○Welcome', '○Language engine', '○Language model', '○Speech models', '○Microphone', '○Summon key',
    ]);
    assert.equal(await page.getAttribute('.setup-step-current', 'aria-current'), 'step');
    assert.deepEqual(await page.$$eval('[data-testid="hardware-summary"] li', (l) => l.map((e) => e.textContent)), [
      '18 GB memory', '8 processor cores', 'Apple Silicon', '40.0 GB free disk space',
    ]);
    assert.match(await text(page, '[data-testid="plan-summary"]'), /^Language model: mock-model:8bSpeech models: live recognition and an accuracy passAbout .* to download, .* on disk \(you need at least .* free\)$/);
    assert.ok(await button(page, 'Continue').isDisabled());
    await shot(page, 'setup-welcome');
    await page.click('.setup-consent input');
    await button(page, 'Continue').click();

    await screen(page, 'Language engine');
    assert.equal(await text(page, '.setup-count'), 'Step 2 of 6');
    await waitText(page, '[data-testid="progress-text"]', 'Downloading Ollama · ');
    assert.deepEqual((await marks(page)).slice(0, 2), ['done', 'in progress*']);
    await shot(page, 'setup-engine-download');
    await waitText(page, '[data-testid="progress-text"]', 'Checking it is genuine: downloading ollama…');
    assert.equal(await page.getAttribute('.setup-bar', 'aria-busy'), 'true');
    assert.equal(await page.locator('.setup-bar-fill.setup-bar-indeterminate').count(), 1);

    await screen(page, 'Language model');
    await waitText(page, '[data-testid="progress-text"]', 'Downloading the language model · ');
    await button(page, 'Cancel').click(); // the pull stands where the progress shows it
    await waitText(page, '.setup-error[role="alert"] p', 'The download was cancelled.');
    assert.equal(await text(page, '.setup-error p'), 'The download was cancelled.');
    assert.equal(await text(page, '.setup-error .setup-hint'),
      'If you are offline, connect to the internet and press Try again. Whatever was already downloaded is kept, so it continues where it stopped.');
    assert.deepEqual((await marks(page)).slice(0, 3), ['done', 'done', 'needs attention*']);
    assert.equal(await nextText(page, '.setup-error .setup-secondary', () => button(page, 'Copy details').click()), 'Copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), [
      'Kavo setup details', 'step: llm', 'error: The download was cancelled.', 'app version: 0.1.0-mock',
      'system: macos aarch64, 18 GB memory', 'model tier: mid',
    ].join('\n'));
    await shot(page, 'setup-error');
    await waitText(page, '.setup-error .setup-secondary', 'Copy details');
    await button(page, 'Try again').click();
    await waitText(page, '[data-testid="progress-text"]', 'Downloading the language model');
    assert.equal(await page.locator('.setup-error').count(), 0);

    await screen(page, 'Speech models');
    await waitText(page, '[data-testid="progress-text"]', 'Live speech model · ');
    await waitText(page, '[data-testid="progress-text"]', 'Accuracy model · ');
    await shot(page, 'setup-speech');

    await screen(page, 'Microphone');
    await letGo(page);
    assert.equal(await text(page, 'section h3'), 'Allow the microphone');
    await button(page, 'Allow microphone').click();
    await screen(page, 'Summon key');
    assert.equal(await text(page, '.setup-count'), 'Step 6 of 6');
    assert.equal(await text(page, 'section[aria-label="Summon key"] p'),
      'Hold the K key anywhere to summon Kavo. macOS needs your permission for this (Accessibility). If you prefer, use Cmd+Shift+K instead.');
    assert.equal(await page.locator('section kbd').count(), 4);
    // The screen may show while the microphone step still winds down ("Waiting…").
    await page.waitForFunction(() => !document.querySelector('section .setup-actions button').disabled);
    assert.deepEqual(await page.$$eval('section .setup-actions button', (l) => l.map((b) => b.textContent)), ['Turn on hold-K', 'Skip and use Cmd+Shift+K instead']);
    await shot(page, 'setup-summon-macos');
    await button(page, 'Turn on hold-K').click();

    await screen(page, 'Done');
    assert.equal(await text(page, '.setup-count'), 'Step 6 of 6');
    assert.deepEqual(await marks(page), ['done', 'done', 'done', 'done', 'done', 'done']);
    await waitText(page, '[data-testid="summon-key"]', 'Hold the K key');
    assert.deepEqual(await page.$$eval('.setup-how li', (l) => l.map((e) => e.textContent)), [
      'Press K and speak your thoughts, however messy.',
      'Press K again: Kavo cleans them up into a short prompt.',
      'Press Copy and paste it into your AI tool.',
    ]);
    assert.equal(await page.isChecked('.setup-consent input'), true);
    await shot(page, 'setup-done');
    await button(page, 'About and licences').click();
    await page.waitForSelector('.about');
    assert.ok(await page.locator('[data-testid="setup-wizard"]').isHidden(), 'the wizard keeps its place, hidden');
    await page.click('.about-back');
    await button(page, 'Start using Kavo').click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.args.payload?.type === 'SETUP_DONE'));
    assert.ok(await button(page, 'Start using Kavo').isDisabled());
    assert.deepEqual(await calls(page, 'save_setup_state'), [], 'the simulated backend keeps its state in memory');
    const desktop = ['summon_listener_ensure', 'plugin:autostart|enable', 'plugin:autostart|disable'];
    assert.deepEqual(await page.evaluate((d) => window.__fake.calls.filter((c) => d.includes(c.command)), desktop), [],
      'the simulated finish leaves the desktop as it was');
    assert.deepEqual(page.errors, []);
  });
});

describe('screens with the real backend', () => {
  test('the progress bar: indeterminate without progress, then percent, sizes and rate, then finishing', async () => {
    const page = await wizard({ get_setup_state: state(['welcome', 'ollama']), ollama_has: false }, { pending: ['ollama_pull'] });
    await screen(page, 'Language model');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'ollama_pull'));
    assert.equal(await page.locator('.setup-bar-indeterminate').count(), 1);
    assert.equal(await page.locator('[data-testid="progress-text"]').count(), 0);
    assert.equal(await page.getAttribute('.setup-bar', 'aria-valuenow'), null);
    assert.deepEqual(await calls(page, 'ollama_pull'), [{ tag: 'model-b:4b' }]);

    await emit(page, 'ollama:pull', { status: 'pulling 6e4c', completed: 250e6, total: 1e9 });
    await waitText(page, '[data-testid="progress-text"]', 'Downloading the language model · 25% · 250 MB of 1.0 GB');
    await page.waitForTimeout(400); // the rate needs samples a quarter of a second apart
    await emit(page, 'ollama:pull', { status: 'pulling 6e4c', completed: 500e6, total: 1e9 });
    await waitText(page, '[data-testid="progress-text"]', 'Downloading the language model · 50% · 500 MB of 1.0 GB · ');
    assert.match(await text(page, '[data-testid="progress-text"]'), / · \d+\.\d MB\/s$/);
    assert.equal(await page.getAttribute('.setup-bar', 'aria-valuenow'), '50');
    assert.equal(await page.getAttribute('.setup-bar', 'aria-busy'), 'false');
    assert.equal(await page.$eval('.setup-bar-fill', (e) => e.style.width), '50%');
    assert.equal(await page.getAttribute('.setup-bar', 'role'), 'progressbar');
    assert.equal(await page.getAttribute('.setup-bar', 'aria-label'), 'Progress');
    await shot(page, 'setup-progress-half');

    await emit(page, 'ollama:pull', { status: 'verifying sha256 digest' });
    await waitText(page, '[data-testid="progress-text"]', 'Checking it is genuine…');
    assert.equal(await page.locator('.setup-bar-indeterminate').count(), 1);

    await button(page, 'Cancel').click();
    assert.deepEqual(await calls(page, 'ollama_cancel_pull'), [{ tag: 'model-b:4b' }]);
    assert.deepEqual(page.errors, []);
  });

  test('a failed download shows its message with Try again; the details hide the user folder', async () => {
    const message = 'cannot clean /home/ann/.local/share/com.quenlarkworks.kavo/models/stream-b: busy';
    const page = await wizard({ get_setup_state: state(['welcome', 'ollama', 'llm']) }, { failures: { download_model: message } });
    await page.waitForSelector('.setup-error');
    assert.equal(await text(page, '.setup-error p'), message, 'the box shows the full message');
    assert.equal(await nextText(page, '.setup-error .setup-secondary', () => button(page, 'Copy details').click()), 'Copied');
    const details = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(details, /^error: cannot clean ~\/\.local\/share\/com\.quenlarkworks\.kavo\/models\/stream-b: busy$/m);
    assert.match(details, /^system: linux x86_64, 16 GB memory$/m);
    assert.match(details, /^app version: 0\.1\.1$/m);
    assert.deepEqual((await calls(page, 'save_setup_state')).map((a) => a.state.steps.stt), ['running', 'error']);

    await page.evaluate(() => {
      delete window.__fake.answers.download_model;
    });
    await button(page, 'Try again').click();
    await screen(page, 'Microphone');
    assert.deepEqual((await calls(page, 'download_model')).map((a) => a.id), ['stream-b', 'stream-b', 'final-b']);
  });

  test('the welcome screen of this computer, and the consent kept', async () => {
    const page = await wizard({ get_setup_state: { consent: true, steps: {} } });
    await screen(page, 'Welcome');
    assert.equal(await page.isChecked('.setup-consent input'), true, 'a saved consent checks the box');
    assert.ok(await button(page, 'Continue').isEnabled());
    assert.deepEqual(await page.$$eval('[data-testid="hardware-summary"] li', (l) => l.map((e) => e.textContent)), [
      '16 GB memory', '4 processor cores', 'NVIDIA graphics (8.0 GB)', '250.0 GB free disk space',
    ]);
    assert.deepEqual(await page.$$eval('[data-testid="plan-summary"] li', (l) => l.map((e) => e.textContent)), [
      'Language model: model-b:4b',
      'Speech models: live recognition and an accuracy pass',
      'About 3.5 GB to download, 3.5 GB on disk (you need at least 5.3 GB free)',
    ]);
    assert.equal(await text(page, '.setup-licences'),
      'Kavo, the language engine and the models it downloads each come with a licence. View all licences');
    assert.equal(await page.locator('.setup-mock').count(), 0);
  });

  test('an unsupported computer has no way forward', async () => {
    const reason = 'Kavo needs at least 6 GB of memory; this computer has 4 GB.';
    const page = await wizard({ get_setup_state: null, select_model_tier: { result: 'unsupported', why: { kind: 'ram-too-low', ram_gb: 4, min_gb: 6 }, reason } });
    await page.waitForSelector('[data-testid="unsupported"]');
    assert.equal(await page.getAttribute('[data-testid="unsupported"]', 'role'), 'alert');
    assert.equal(await text(page, '[data-testid="unsupported"] p'), reason);
    assert.equal(await text(page, '[data-testid="unsupported"] .setup-hint'), 'Kavo cannot run on this computer.');
    assert.equal(await button(page, 'Continue').count(), 0);
    assert.equal(await text(page, '.setup-count'), 'Step 1 of 6');
    await page.waitForTimeout(200);
    assert.deepEqual(await calls(page, 'ollama_status'), []);
    await shot(page, 'setup-unsupported');
  });

  test('a failed load shows only its error, with the user folder hidden', async () => {
    const page = await wizard({}, { failures: { get_hardware_profile: 'no app data directory: /home/ann has no data folder' } });
    await page.waitForSelector('.setup[role="alert"]');
    assert.equal(await text(page, '.setup[role="alert"] p'), "Kavo could not read your computer's details: no app data directory: ~ has no data folder");
    assert.equal(await page.locator('.setup-steps').count(), 0);
  });

  test('the microphone and the summon key on this system', async () => {
    const page = await wizard({ get_setup_state: state(['welcome', 'ollama', 'llm', 'stt']), mic_permission_status: 'unknown', mic_request_permission: 'unknown' });
    await screen(page, 'Microphone');
    assert.equal(await text(page, 'section[aria-label="Microphone"] p'), 'Kavo listens only while you are recording, on this computer. Your computer will ask for permission.');
    await button(page, 'Allow microphone').click();
    await screen(page, 'Summon key');
    assert.equal(await text(page, 'section[aria-label="Summon key"] p'),
      'Hold the K key anywhere to summon Kavo. If it does not work in some programs (for example ones running as administrator), or if your security software objects, use Ctrl+Shift+K instead; you can change this later in Settings.');
    await shot(page, 'setup-summon-linux');
    const before = (await page.evaluate(() => window.__fake.calls.length));
    await button(page, 'Continue').click();
    await screen(page, 'Done');
    const after = await page.evaluate((n) => window.__fake.calls.slice(n).map((c) => c.command), before);
    assert.deepEqual(after.filter((c) => c !== 'plugin:event|emit'), ['save_setup_state', 'save_setup_state', 'get_settings']);
    assert.equal(await text(page, '[data-testid="summon-key"]'), 'Hold the K key');
    await page.click('.setup-consent input');
    await button(page, 'Start using Kavo').click();
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'summon_listener_ensure'));
    assert.equal((await calls(page, 'plugin:autostart|disable')).length, 1);
  });
});

test("the error panel's Open setup restarts setup with a repair, keeping the consent", async () => {
  const page = await pages.open('chat');
  await page.evaluate((s) => (window.__fake.answers.get_setup_state = s), state(STEPS));
  await emit(page, 'app:state', { state: 'idle', editing: false });
  await emit(page, 'app:error', { kind: 'model-missing', message: 'The language model is not installed on this computer.' });
  await button(page, 'Open setup to install it').click();
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.args?.payload?.type === 'SETUP_START'));
  assert.deepEqual(await calls(page, 'save_setup_state'), [{ state: { ...state([]), repair: true } }]);
});
