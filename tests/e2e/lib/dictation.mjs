// Helpers for whole-app dictation tests: the synthetic speech models installed in a
// private home, a spoken WAV for the test audio source, the model-server stand-in on the
// app's address, and one dictation driven the way a user drives it (the summon, then K
// taps sent as the chat page's actions).
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { Standin } from '../../standin/server.mjs';
import { waitUntil } from './timeouts.mjs';

const SOURCE = path.resolve(new URL('../../..', import.meta.url).pathname);
// The first ids the recognisers look for; the synthetic models stand in for both.
export const STREAM_MODEL_ID = 'stt-stream-zipformer-en-2023-06-26';
export const WHISPER_MODEL_ID = 'stt-final-whisper-base-en';

function copyTree(from, to) {
  mkdirSync(to, { recursive: true });
  for (const entry of readdirSync(from, { withFileTypes: true })) {
    const src = path.join(from, entry.name);
    const dst = path.join(to, entry.name);
    if (entry.isDirectory()) copyTree(src, dst);
    else copyFileSync(src, dst);
  }
}

function install(from, modelsDir, id) {
  copyTree(from, path.join(modelsDir, id));
  writeFileSync(path.join(modelsDir, id, '.complete'), '');
}

/**
 * Installs the synthetic speech models into the home's models folder (the Whisper one also
 * under `moreWhisperIds`) and speaks `words` into a 16 kHz mono WAV. Answers the
 * environment for the app ({KAVO_AUDIO_FILE}).
 */
export function prepareSpeech(home, words = 'hello world', moreWhisperIds = []) {
  const work = path.join(home.home, 'speech');
  const stream = path.join(work, 'stream');
  const whisper = path.join(work, 'whisper');
  mkdirSync(work, { recursive: true });
  execFileSync('/usr/bin/python3', [path.join(SOURCE, 'tests/stt/make_models.py'), stream, whisper], { stdio: 'pipe' });
  const models = path.join(home.dataDir, 'models');
  install(stream, models, STREAM_MODEL_ID);
  for (const id of [WHISPER_MODEL_ID, ...moreWhisperIds]) install(whisper, models, id);
  return speakWav(home, words);
}

/** Speaks `words` into a 16 kHz mono WAV in the home; answers {KAVO_AUDIO_FILE}. */
export function speakWav(home, words = 'hello world') {
  const work = path.join(home.home, 'speech');
  mkdirSync(work, { recursive: true });
  const raw = path.join(work, 'speech-raw.wav');
  const wav = path.join(work, 'speech.wav');
  execFileSync('espeak-ng', ['-w', raw, words], { stdio: 'pipe' });
  execFileSync('sox', [raw, '-r', '16000', '-c', '1', '-b', '16', wav], { stdio: 'pipe' });
  return { KAVO_AUDIO_FILE: wav };
}

/** Writes a finished setup into the home, so the app starts ready to dictate. */
export function markSetupDone(home) {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(path.join(home.dataDir, 'setup.json'), JSON.stringify({ version: 1, consent: true, steps, repair: null }));
}

/** The stand-in on the address the app talks to (127.0.0.1:11434); stop() it after. */
export function startStandinOnAppPort() {
  return new Standin().start({ host: '127.0.0.1', port: 11434 });
}

const APP_EVENTS = ['app:state', 'app:transcript', 'app:progress', 'app:result', 'app:error', 'app:notice'];

/** Starts recording, in the chat page, every event the controller publishes. */
export async function watchChat(app) {
  const listen = APP_EVENTS.map(
    (event) =>
      `__kavoHost.listen(${JSON.stringify(event)}, e => { (globalThis.__dictation ??= []).push([e.event, e.payload, performance.now()]); })`,
  );
  await app.eval('chat', `Promise.all([${listen.join(',')}]).then(() => true)`);
}

/** The events recorded in the chat page so far, as [name, payload, page time in ms]. */
export function chatEvents(app, timeoutMs) {
  return app.eval('chat', 'globalThis.__dictation ?? []', timeoutMs);
}

/** Waits until the chat has seen an event that `test` accepts; answers it. */
export function waitForEvent(app, test, what, timeoutMs) {
  let events = [];
  const look = async (ms) => {
    events = await chatEvents(app, ms);
    return events.find(test);
  };
  return waitUntil(look, what, timeoutMs, () => `saw ${JSON.stringify(events)}`);
}

const hasText = ([name, p]) => name === 'app:transcript' && (p.partial !== '' || p.segments.length > 0);

/**
 * One dictation: the summon, a K tap, the live text, a second K tap, then the result or
 * the error. Call watchChat first. Answers every chat event seen, the outcome event and
 * the chat page's time from the last K tap to the outcome's arrival.
 */
export async function dictate(app, { timeoutMs = 60000 } = {}) {
  // Answers the chat page's clock at the moment the action was sent.
  const sendKey = (type) =>
    app.eval('chat', `(() => { const t = performance.now(); return __kavoHost.emit('app:event', ${JSON.stringify({ type })}).then(() => t); })()`);
  await app.eval('mascot', `__kavoHost.emit('hotkey:summon').then(() => true)`);
  await waitForEvent(app, ([n, p]) => n === 'app:state' && p.state === 'idle', 'the idle state', 30000);
  await sendKey('KEY_K');
  await waitForEvent(app, ([n, p]) => n === 'app:state' && p.state === 'recording', 'recording', 30000);
  await waitForEvent(app, hasText, 'live text', timeoutMs);
  const lastK = await sendKey('KEY_K');
  const outcome = await waitForEvent(
    app,
    ([n, p]) => (n === 'app:result' || n === 'app:error') && p !== null,
    'the result or an error',
    timeoutMs,
  );
  return { events: await chatEvents(app), outcome, lastKToOutcomeMs: outcome[2] - lastK };
}

/** The savings ledger the app wrote, or null when it has none yet. */
export function readSavings(home) {
  const file = path.join(home.dataDir, 'savings.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}
