// A dictation as a user makes it, on a real X desktop (openbox): K held down until the
// chat shows, K tapped into the focused chat to start and stop, C to copy, a file pasted
// with Ctrl+V and a click on "Copy with attachment text", a file dragged in from another
// program; the prompt is read back from the X clipboard. Keys and clicks go through XTEST, so the app's own key hook sees them.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { makeHome, RunningApp } from './lib/app.mjs';
import { chatWindow, click, holdKeyUntil, keys, nextText, offerClipboard, readClipboard, startHelper, startWindowManager, stopHelpers, until, x } from './lib/desktop.mjs';
import { markSetupDone, prepareSpeech, startStandinOnAppPort, waitForEvent, watchChat } from './lib/dictation.mjs';

const home = makeHome();
let app;
let standin;

// The model's analysis of "hello world": every detail quotes the words heard, so the
// prompt keeps them all and spans several lines.
const ANALYSIS = {
  task_type: 'other',
  task: 'Greet the world',
  role: null,
  context: [],
  constraints: [{ text: 'Keep it to hello world', evidence: 'hello world' }],
  output_format: null,
  missing_info: ['Who the greeting is for'],
};
const PROMPT = [
  'Task: Greet the world',
  'Constraints:',
  '- Keep it to hello world',
  'If anything is missing or unclear, ask me before answering.',
  'Likely missing: Who the greeting is for',
].join('\n');

const SPEECH_WAIT_MS = 60000;
const seen = (event, state) => `(globalThis.__dictation ?? []).some(([n, p]) => n === ${JSON.stringify(event)} && p?.state === ${JSON.stringify(state)})`;
const pageNow = () => app.eval('chat', 'performance.now()');

/** K tapped into the focused chat: recording, some live text, K again; answers the outcome event. */
async function dictateByKeys() {
  const start = await pageNow();
  keys('k');
  await waitForEvent(app, (e) => e[2] > start && e[0] === 'app:state' && e[1].state === 'recording', 'recording', SPEECH_WAIT_MS);
  await waitForEvent(app, (e) => e[2] > start && e[0] === 'app:transcript' && (e[1].partial !== '' || e[1].segments.length > 0), 'live text', SPEECH_WAIT_MS);
  keys('k');
  const ended = (e) => e[2] > start && (e[0] === 'app:result' || e[0] === 'app:error') && e[1] !== null;
  return waitForEvent(app, ended, 'the result or an error', SPEECH_WAIT_MS);
}

before(async () => {
  markSetupDone(home);
  const speech = prepareSpeech(home);
  standin = await startStandinOnAppPort();
  await standin.configure({ rules: [{ kind: 'analysis', respond: { content: ANALYSIS } }] });
  await startWindowManager();
  app = await RunningApp.start({ env: { ...home.env, ...speech } });
  await watchChat(app);
});

after(async () => {
  if (app) await app.quit();
  stopHelpers();
  if (standin) await standin.stop();
  home.cleanup();
});

test('hold K, tap K twice, press C: the prompt is on the X clipboard', async () => {
  await holdKeyUntil('k', () => app.eval('chat', `document.hasFocus() && ${seen('app:state', 'idle')}`), 'the chat to show with the focus');
  const [name, result] = await dictateByKeys();
  assert.equal(name, 'app:result', JSON.stringify(result));
  assert.equal(result.prompt, PROMPT);
  await until(() => app.eval('chat', `!!document.querySelector('.copy-primary')`), 'the result view');
  assert.equal(await nextText(app, '.copy-primary', () => keys('c'), 'the copy to be reported'), 'Copied');
  assert.equal(readClipboard(), PROMPT);
});

test('a file pasted with Ctrl+V, then "Copy with attachment text": the prompt and the file on the X clipboard', async () => {
  const file = path.join(home.home, 'notes.txt');
  writeFileSync(file, 'Buy milk\nand bread\n');
  // What a file manager offers after its Copy.
  await offerClipboard(`file://${file}\n`, 'text/uri-list');
  keys('ctrl+v');
  await until(() => app.eval('chat', `document.querySelector('.chip-name')?.textContent === 'notes.txt'`), 'the file to be attached');
  const copied = await nextText(app, '.result-actions .copy-secondary', () => click(app, '.result-actions .copy-secondary'), 'the copy to be reported');
  assert.equal(copied, 'Copied');
  assert.equal(readClipboard(), `${PROMPT}\n\nAttachment: notes.txt (txt)\n\`\`\`\nBuy milk\nand bread\n\`\`\``);
});

test('a file dragged from another program and dropped on the chat is attached; the page cannot read it again by itself', async () => {
  const file = path.join(home.home, 'dropped.txt');
  writeFileSync(file, 'Dropped text\n');
  await app.eval('chat', `__kavoHost.listen('drag-drop:enter', () => (globalThis.__dragEntered = true)).then(() => true)`);
  const chat = await until(() => {
    const now = chatWindow();
    return now?.mapped && now;
  }, 'the chat window');
  const sourceX = chat.x + 420 + 200 <= 1280 ? chat.x + 440 : Math.max(0, chat.x - 180);
  const dragSource = startHelper(process.env.KAVO_DRAG_SOURCE, [String(sourceX), String(chat.y), file]);
  const found = () => {
    try {
      return x('xdotool', 'search', '--onlyvisible', '--name', 'kavo-drag-source').trim().split('\n')[0];
    } catch {
      return null; // not shown yet
    }
  };
  const source = await until(found, 'the drag source window');
  const at = x('xdotool', 'getwindowgeometry', '--shell', source);
  const [sx, sy] = ['X', 'Y'].map((k) => Number(at.match(new RegExp(`^${k}=(\\d+)`, 'm'))[1]));
  x('xdotool', 'mousemove', String(sx + 60), String(sy + 50), 'mousedown', '1');
  // The pointer travels to the chat until the page hears the drag come in, then lets go.
  const [tx, ty] = [chat.x + 210, chat.y + 280];
  let step = 0;
  await until(async () => {
    step = Math.min(step + 1, 20);
    x('xdotool', 'mousemove', String(Math.round(sx + 60 + ((tx - sx - 60) * step) / 20)), String(Math.round(sy + 50 + ((ty - sy - 50) * step) / 20)));
    return app.eval('chat', 'globalThis.__dragEntered === true');
  }, 'the drag to reach the chat');
  x('xdotool', 'mousemove', String(tx + 5), String(ty + 5), 'mouseup', '1');
  await until(() => app.eval('chat', `[...document.querySelectorAll('.chip-name')].some((c) => c.textContent === 'dropped.txt')`), 'the dropped file to be attached');
  assert.deepEqual(await app.invoke('chat', 'attachment_from_path', { path: file }), {
    ok: false,
    value: { kind: 'unreadable', message: 'This file was not dropped on Kavo or chosen in its file dialog, so it was not read.' },
  });
  // The drag source took the focus with the press that began the drag; it closes, and the
  // user comes back to the chat, where the next test's keys go.
  if (dragSource.exitCode === null && dragSource.signalCode === null) {
    const closed = new Promise((resolve) => dragSource.once('exit', resolve));
    dragSource.kill();
    await closed;
  }
  x('xdotool', 'windowactivate', '--sync', chat.id);
  await until(() => app.eval('chat', 'document.hasFocus()'), 'the chat to have the focus again');
});

test('a model server that fails: K starts the next take, and the error panel tells the user', async () => {
  await standin.configure({ rules: [{ path: '/api/chat', respond: { status: 500, body: { error: 'boom' } } }], replaceRules: true });
  const [name, error] = await dictateByKeys();
  assert.equal(name, 'app:error', JSON.stringify(error));
  const panel = await until(
    () => app.eval('chat', `(() => { const p = document.querySelector('.process-error'); return p && [...p.querySelectorAll('p, button')].map((e) => e.textContent); })()`),
    'the error panel',
  );
  assert.deepEqual(panel, ['Making the prompt failed.', 'Retry', 'Your transcript is still here.']);
});
