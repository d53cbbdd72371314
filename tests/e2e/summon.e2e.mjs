// Summoning the whole app by a second launch while the first one is still
// starting: the summon must wait for the mascot page instead of getting lost.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { makeHome, RunningApp, runOnce, sleep } from './lib/app.mjs';
import { until } from './lib/desktop.mjs';

const home = makeHome();
let app;

// A finished setup, so that the chat stays hidden until a summon shows it.
function markSetupDone() {
  mkdirSync(home.dataDir, { recursive: true });
  const steps = Object.fromEntries(['welcome', 'llm', 'microphone', 'ollama', 'stt', 'summon'].map((s) => [s, 'done']));
  writeFileSync(path.join(home.dataDir, 'setup.json'), JSON.stringify({ version: 1, consent: true, steps, repair: null }));
}

after(async () => {
  if (app) await app.quit();
  home.cleanup();
});

test('a second launch in the first moments of start-up summons the chat once the page listens', async () => {
  markSetupDone();
  // The first instance listens on this socket as soon as it holds the instance lock.
  const socket = path.join(home.env.XDG_RUNTIME_DIR, 'com.quenlarkworks.kavo.sock');
  let second;
  app = await RunningApp.start({
    env: home.env,
    whileStarting: async () => {
      const deadline = Date.now() + 30000;
      while (!existsSync(socket)) {
        if (Date.now() > deadline) throw new Error('the first Kavo never took the instance lock');
        await sleep(5);
      }
      second = await runOnce(['--summon'], home.env);
    },
  });
  assert.equal(second.code, 0, second.stderr);
  await until(() => /a second Kavo was started; bringing the first one forward/.test(app.stdout), 'the log of the second start');
  await app.waitFor('chat', `__kavoHost.invoke('plugin:window|is_visible')`, 30000);
  await app.waitFor('mascot', `document.querySelector('.mascot')?.dataset.state === 'idle'`);
});
