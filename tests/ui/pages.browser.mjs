// The built pages in Debian's chromium with a fake bridge: every look of the
// mascot, every view of the chat, motion switched off, the font, and user text
// shown as text. Screenshots are kept under the build folder.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { widthsOf } from '../e2e/lib/geometry.mjs';
import { appEvents, calls, emit, holdClock, nextText, shot, startPages } from './harness.mjs';

let pages;
const open = (...args) => pages.open(...args);

before(async () => {
  pages = await startPages();
});

after(async () => {
  await pages?.stop();
});

describe('mascot page', () => {
  // Actions that walk the session through each state, then the look they give.
  const walk = [
    [null, 'asleep', 'Long press on K to call me back'],
    [['hotkey:summon', null], 'idle', "Press K when you're ready to record"],
    [['app:settings-open', true], 'waiting', "Ready when you're done in Settings"],
    [['app:settings-open', false], 'idle', "Press K when you're ready to record"],
    [['app:event', { type: 'KEY_K' }], 'listening', "Press K when you're done"],
    [['app:event', { type: 'TRANSCRIPT_CHANGED', hasTranscript: true }], 'listening', "Press K when you're done"],
    [['app:event', { type: 'KEY_K' }], 'thinking', 'Thinking…'],
    [['app:event', { type: 'PROCESS_DONE' }], 'done', 'Press C to copy, or drag and drop the prompt'],
    [['app:event', { type: 'SETUP_START' }], 'setup', "Let's get you set up"],
  ];

  test('shows each of the seven looks with its bubble', async () => {
    const page = await open('mascot');
    for (const [event, look, text] of walk) {
      if (event) await emit(page, ...event);
      await page.waitForSelector(`.mascot--${look}`);
      assert.equal(await page.getAttribute('.mascot', 'data-state'), look);
      assert.equal(await page.textContent('.bubble'), text);
      assert.equal(await page.locator('.bubble-rec').count(), look === 'listening' ? 1 : 0);
      assert.notEqual(await page.$eval('.mascot-img', (e) => getComputedStyle(e).animationName), 'none');
      await page.waitForTimeout(450); // let the bubble pop settle
      await shot(page, `mascot-${look}`);
    }
    assert.equal(await page.getAttribute('.mascot-img', 'alt'), 'Kavo');
    assert.deepEqual(page.errors, []);
  });

  test('a click toggles the chat, a drag moves the window, a right click opens the menu', async () => {
    const page = await open('mascot');
    const box = await page.locator('.mascot-root').boundingBox();
    const x = box.x + 90;
    const y = box.y + 150;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 2, y + 2);
    await page.mouse.up();
    await page.waitForSelector('.mascot--idle');
    assert.equal((await calls(page, 'show_chat')).length, 1);

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 4, y);
    await page.mouse.move(x + 20, y);
    await page.mouse.up();
    assert.equal((await calls(page, 'plugin:window|start_dragging')).length, 1);
    assert.equal(await page.getAttribute('.mascot', 'data-state'), 'idle');

    await page.mouse.click(x, y, { button: 'right' });
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'show_context_menu'));
    assert.equal((await calls(page, 'show_context_menu')).length, 1);
    assert.equal((await calls(page, 'hide_chat')).length, 0);
  });

  test('stands still with the animations setting off', async () => {
    const page = await open('mascot', { anim: false });
    await page.waitForSelector('.mascot--still');
    assert.equal(await page.$eval('.mascot-img', (e) => getComputedStyle(e).animationName), 'none');
    assert.equal(await page.$eval('.bubble', (e) => getComputedStyle(e).animationName), 'none');
    await emit(page, 'settings:changed', { appearance: { animations: true } });
    await page.waitForSelector('.mascot:not(.mascot--still)');
  });

  test('stands still when the system asks for reduced motion', async () => {
    const page = await open('mascot', { reducedMotion: 'reduce' });
    await emit(page, 'hotkey:summon', null);
    await emit(page, 'app:event', { type: 'KEY_K' });
    await page.waitForSelector('.mascot--listening');
    for (const sel of ['.mascot-img', '.bubble', '.bubble-rec'])
      assert.equal(await page.$eval(sel, (e) => getComputedStyle(e).animationName), 'none', sel);
    await shot(page, 'mascot-listening-reduced-motion');
  });

  test('loads the Outfit Variable font from the embedded assets', async () => {
    const page = await open('mascot');
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      await document.fonts.load('600 12px "Outfit Variable"');
      return document.fonts.check('600 12px "Outfit Variable"') &&
        [...document.fonts].some((f) => f.family.includes('Outfit Variable') && f.status === 'loaded');
    });
    assert.equal(loaded, true);
  });
});

// How long a celebration shows when nobody dismisses it.
const CELEBRATION_MS = 2800;

/** Stops the animations under `selector` `ms` into their run, for a picture that is the same on any machine. */
const animationsAt = (page, selector, ms) =>
  page.$eval(selector, (e, t) => e.getAnimations({ subtree: true }).forEach((a) => { a.pause(); a.currentTime = t; }), ms);

describe('chat page', () => {
  const prompt = 'Task: <b>bold</b> and <script>window.__pwned = 1</script>\nSecond line';
  const result = (over = {}) => ({
    id: 1, prompt, degraded: false, tokensIn: 120, tokensOut: 30, tokensSaved: 90,
    recent: [{ prompt, at: 2 }, { prompt: 'Earlier prompt <i>x</i>', at: 1 }], ...over,
  });

  test('asks for a sync once its listeners are up, and pauses nothing at start', async () => {
    const page = await open('chat');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.args?.payload?.type === 'SYNC'));
    assert.deepEqual(await calls(page, 'summon_set_paused'), [{ paused: false }]);
    const toMascot = await calls(page, 'plugin:event|emit_to');
    assert.deepEqual(toMascot, [{ target: 'mascot', event: 'app:settings-open', payload: false }]);
  });

  test('shows each view', async () => {
    const page = await open('chat', { clock: true });
    await emit(page, 'app:state', { state: 'setup', editing: false });
    await page.waitForSelector('.setup');
    await shot(page, 'chat-setup');

    await emit(page, 'app:state', { state: 'idle', editing: false });
    await emit(page, 'app:notice', { message: 'Hold-K is unavailable. Using Ctrl+Alt+K instead.', action: null });
    await page.waitForSelector('.chat-notice');
    assert.equal(await page.textContent('.chat-state'), 'idle');
    assert.equal(await page.textContent('.chat-hint'), 'K = next step · Esc = stop / hide');
    await shot(page, 'chat-idle-notice');
    await page.click('.chat-title');
    await page.click('.chat-grip');
    assert.equal((await calls(page, 'plugin:window|start_dragging')).length, 2, 'the header and the grip move the window');
    await page.click('.chat-notice [aria-label="Dismiss"]');
    assert.equal(await page.locator('.chat-notice').count(), 0);

    await emit(page, 'app:state', { state: 'recording', editing: false });
    await emit(page, 'app:transcript', { segments: [{ id: 1, text: 'write a haiku about' }], partial: 'autumn rain' });
    await page.waitForSelector('.transcript-partial');
    await shot(page, 'chat-recording');

    // From here the page's time passes only as the test lets it, so the elapsed time, the
    // pulse and the celebration, which move with it, stay as the test last saw them.
    await holdClock(page);
    await emit(page, 'app:state', { state: 'processing', editing: false });
    await emit(page, 'app:progress', { stage: 'transcribing', done: 3, total: 7 });
    await page.waitForSelector('.processing');
    assert.equal(await page.textContent('.stage-active'), '●Transcribing 3/7…');
    await emit(page, 'app:progress', { stage: 'analysing', done: 0, total: 0, clean: 'write a haiku about autumn rain' });
    await page.waitForSelector('.stage-clean');
    assert.deepEqual(await page.$$eval('.stage', (l) => l.map((e) => e.className)), [
      'stage stage-done', 'stage stage-done', 'stage stage-active', 'stage stage-pending',
    ]);
    assert.equal(await page.textContent('.stage-elapsed'), '0:00');
    // The active mark pulses paced (paused, moved on by the page), also after the stage moved on.
    const pulse = () =>
      page.$eval('.stage-active .stage-mark', (e) => e.getAnimations().map((a) => [a.animationName, a.playState, a.currentTime]));
    const [[name, state, before]] = await pulse();
    assert.deepEqual([name, state], ['stage-pulse', 'paused']);
    await page.clock.runFor(1000);
    const [[, stateAfter, after]] = await pulse();
    assert.deepEqual([stateAfter, after > before], ['paused', true], `moved on from ${before} to ${after}`);
    await page.waitForFunction(() => document.querySelector('.stage-elapsed').textContent === '0:01');
    await shot(page, 'chat-processing');

    await emit(page, 'app:progress', null);
    await emit(page, 'app:error', { kind: 'model-missing', message: 'The language model is not installed on this computer.' });
    await emit(page, 'app:notice', { message: 'The language model is not installed on this computer.', action: null });
    await emit(page, 'app:state', { state: 'idle', editing: false });
    await page.waitForSelector('.process-error');
    assert.equal(await page.locator('.chat-notice').count(), 0, 'a notice repeating the error is not shown');
    assert.deepEqual(await page.$$eval('.process-error button', (l) => l.map((b) => [b.textContent, b.className])), [
      ['Open setup to install it', 'copy-primary'], ['Retry', 'copy-secondary'],
    ]);
    await shot(page, 'chat-error');
    await emit(page, 'app:error', { kind: 'empty', message: 'There is nothing to turn into a prompt yet.' });
    await page.waitForFunction(() => document.querySelectorAll('.process-error button').length === 0);
    assert.equal(await page.textContent('.process-error-note'), 'Your transcript is still here.');

    await emit(page, 'app:error', null);
    await emit(page, 'app:notice', null);
    await emit(page, 'app:result', result());
    await emit(page, 'app:state', { state: 'result', editing: false });
    await page.waitForSelector('.celebration');
    assert.equal(await page.textContent('.celebration-title'), 'You saved ≈ 90 tokens by using Kavo');
    assert.equal(await page.locator('.confetti-piece').count(), 28);
    await page.clock.runFor(300);
    await animationsAt(page, '.celebration', 300);
    await shot(page, 'chat-celebration');
    await page.click('.celebration-card');
    assert.equal(await page.locator('.celebration').count(), 0);
    await page.clock.resume();
    await page.waitForFunction((p) => document.querySelector('.result-card')?.textContent === p, prompt);
    assert.equal(await page.textContent('.result-tokens'), '≈ 30 tokens · saved ≈ 90');
    assert.equal(await page.textContent('.result-recent summary'), 'Recent (1)');
    assert.equal(await page.textContent('.chat-hint'), 'C = copy · K = next step · Esc = stop / hide');
    await page.click('.result-recent summary');
    await shot(page, 'chat-result');

    await page.click('[aria-label="Settings"]');
    await page.waitForSelector('.settings');
    assert.deepEqual((await calls(page, 'summon_set_paused')).at(-1), { paused: true });
    await page.keyboard.press('k');
    await page.click('.about-back');
    await page.click('[aria-label="About Kavo"]');
    await page.waitForSelector('.about');
    await shot(page, 'chat-about');
    await page.click('.about-back');
    assert.equal((await calls(page, 'plugin:window|start_dragging')).length, 2, 'buttons do not move the window');
    assert.deepEqual((await calls(page, 'summon_set_paused')).at(-1), { paused: false });
    assert.ok(!(await appEvents(page)).includes('KEY_K'), 'K does nothing while settings are open');
    assert.deepEqual(page.errors, []);
  });

  test('long unbroken text wraps inside the notice bar, the error panel and the result card', async () => {
    const digest = 'd8250f6a91c3b7e04f1d2a6c9e8b7d5a3f0c1e2d4b6a8c0e9f7d5b3a1c2e4f6a';
    const folder = '/home/someone/.local/share/com.quenlarkworks.kavo/models/stt-final-whisper-small-en/decoder.int8.onnx';
    const cases = [
      ['.chat-notice', [['app:state', { state: 'idle', editing: false }], ['app:notice', { message: `Could not open ${folder}.${digest}`, action: null }]]],
      ['.process-error', [['app:state', { state: 'idle', editing: false }], ['app:error', { kind: 'failed', message: `Checksum ${digest} did not match.` }]]],
      ['.result-card', [['app:result', result({ prompt: `Fetch https://example.invalid/${digest}/${digest}` })], ['app:state', { state: 'result', editing: false }]]],
    ];
    for (const [box, events] of cases) {
      const page = await open('chat', { anim: false });
      for (const [name, payload] of events) await emit(page, name, payload);
      await page.waitForSelector(box);
      await page.evaluate(() => document.fonts.ready);
      const wide = (await page.evaluate(widthsOf(`html, .chat-body, ${box}`))).filter((w) => w.scrollWidth > w.clientWidth || w.textPast > 0);
      assert.deepEqual(wide, [], `${box}: wider than the window`);
      await shot(page, `chat-long-text-${box.slice(1)}`);
    }
  });

  test('shows text from the user and the model as text, never as markup', async () => {
    const page = await open('chat');
    await emit(page, 'app:state', { state: 'result', editing: false });
    await emit(page, 'app:result', result({ tokensSaved: 0 }));
    await emit(page, 'app:transcript', { segments: [{ id: 1, text: '<b>said</b><script>window.__pwned = 2</script>' }], partial: '<img src=x onerror="window.__pwned=3">' });
    await emit(page, 'app:notice', { message: '<b>notice</b>', action: null });
    await page.waitForFunction((p) => document.querySelector('.result-card')?.textContent === p, prompt);
    assert.equal(await page.locator('.celebration').count(), 0, 'no savings, no celebration');
    assert.equal(await page.textContent('.result-tokens'), '≈ 30 tokens');
    assert.equal(await page.locator('.chat-body b, .chat-body script, .chat-body img, .chat-notice b').count(), 0);
    assert.equal((await page.textContent('.transcript-final')).trim(), '<b>said</b><script>window.__pwned = 2</script>');
    assert.equal(await page.textContent('.chat-notice span'), '<b>notice</b>');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await shot(page, 'chat-literal-text');
  });

  test('turns keys into session actions and copies with C', async () => {
    const page = await open('chat');
    await emit(page, 'app:state', { state: 'result', editing: false });
    await emit(page, 'app:result', result({ tokensSaved: 0 }));
    await page.waitForSelector('.result-card');
    await page.keyboard.press('k');
    await page.keyboard.press('Shift+K');
    await page.keyboard.press('Escape');
    assert.equal(await nextText(page, '.copy-primary', () => page.keyboard.press('c')), 'Copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), prompt);
    await page.waitForFunction(() => document.querySelector('.copy-primary')?.textContent === 'Copy', null, { timeout: 30000 });
    await page.evaluate(() => {
      const t = document.createElement('textarea');
      document.querySelector('.chat-body').append(t);
      t.focus();
    });
    await page.keyboard.press('k');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('textarea', (t) => t.value), 'k');
    await page.waitForFunction(
      () => window.__fake.calls.filter((c) => c.command === 'plugin:event|emit' && c.args.event === 'app:event' && c.args.payload.type !== 'SYNC').length >= 3,
    );
    assert.deepEqual((await appEvents(page)).filter((t) => t !== 'SYNC'), ['KEY_K', 'KEY_ESC', 'EDIT_END']);
  });

  test('reveals a prompt in steps of a fifteenth', async () => {
    const page = await open('chat');
    const long = 'x'.repeat(1000);
    await emit(page, 'app:state', { state: 'result', editing: false });
    await emit(page, 'app:result', result({ id: 5, prompt: long, tokensSaved: 0 }));
    const lengths = await page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      const timer = setInterval(() => {
        const n = document.querySelector('.result-card')?.textContent.length ?? 0;
        if (seen.at(-1) !== n) seen.push(n);
        if (n >= 1000) { clearInterval(timer); resolve(seen); }
      }, 2);
    }));
    assert.equal(lengths.at(-1), 1000);
    for (const n of lengths.slice(0, -1)) assert.equal(n % 67, 0, `${n} is a whole number of 67-character steps`);
  });

  test('celebrates without motion or confetti when motion is off, and ends by itself after its time', async () => {
    for (const [name, options] of [['reduced-motion', { reducedMotion: 'reduce' }], ['animations-off', { anim: false }]]) {
      const page = await open('chat', { ...options, clock: true });
      await holdClock(page);
      await emit(page, 'app:result', result());
      await emit(page, 'app:state', { state: 'result', editing: false });
      await page.waitForSelector('.celebration');
      assert.equal(await page.locator('.confetti-piece:visible').count(), 0, name);
      for (const sel of ['.celebration', '.celebration-card', '.celebration-mascot'])
        assert.equal(await page.$eval(sel, (e) => getComputedStyle(e).animationName), 'none', `${name} ${sel}`);
      await shot(page, `chat-celebration-${name}`);
      await page.clock.runFor(CELEBRATION_MS - 1);
      assert.equal(await page.locator('.celebration').count(), 1, `${name}: still there just before its time`);
      await page.clock.runFor(1);
      await page.waitForSelector('.celebration', { state: 'detached' });
    }
  });
});
