// Cold start to both pages painted, against a bare Qt web view with an empty
// page and a bare Qt app with two web views, in the same run. Run under an X server: `xvfb-run -a node bench/shell/startup.bench.mjs`.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

import { freePort, makeHome, sleep } from '../../tests/e2e/lib/app.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const CDP = require('chrome-remote-interface');
const build = path.resolve(new URL('../../build', import.meta.url).pathname);
const ROUNDS = Number(process.env.ROUNDS ?? 5);

// Time from spawn until `pages` page targets have loaded and painted a frame.
async function coldStart(exe, pages, env) {
  const port = await freePort();
  const start = performance.now();
  const child = spawn(exe, [], {
    env: { ...process.env, ...env, QTWEBENGINE_DISABLE_SANDBOX: '1', QTWEBENGINE_REMOTE_DEBUGGING: String(port) },
    stdio: 'ignore',
  });
  const painted = new Set();
  try {
    while (painted.size < pages) {
      let targets = [];
      try {
        targets = (await CDP.List({ port })).filter((t) => t.type === 'page');
      } catch {
        await sleep(5);
        continue;
      }
      for (const t of targets) {
        if (painted.has(t.id)) continue;
        const c = await CDP({ port, target: t });
        const r = await c.Runtime.evaluate({
          // A hidden window (the chat starts hidden) never runs animation frames:
          // for it, loaded and rendered is as far as painting goes.
          expression: `document.readyState !== 'complete' || (document.getElementById('root') && !document.getElementById('root').childElementCount)
            ? false
            : document.visibilityState === 'visible' ? new Promise(r => requestAnimationFrame(() => r(true))) : true`,
          awaitPromise: true,
        });
        await c.close();
        if (r.result.value === true) painted.add(t.id);
      }
      await sleep(5);
    }
    return performance.now() - start;
  } finally {
    const gone = new Promise((r) => child.on('exit', r));
    child.kill('SIGKILL');
    await Promise.race([gone, sleep(3000)]);
  }
}

const home = makeHome();
const bare = [];
const bareTwo = [];
const kavo = [];
for (let i = 0; i < ROUNDS; i++) {
  bare.push(await coldStart(path.join(build, 'bench', 'shell', 'bare_webview'), 1, home.env));
  bareTwo.push(await coldStart(path.join(build, 'bench', 'shell', 'bare_two_views'), 2, home.env));
  kavo.push(await coldStart(path.join(build, 'kavo'), 2, home.env));
}
home.cleanup();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`bare web view, empty page:        median ${median(bare).toFixed(0)} ms`);
console.log(`bare app, two views, empty pages: median ${median(bareTwo).toFixed(0)} ms`);
console.log(`kavo, both pages painted:         median ${median(kavo).toFixed(0)} ms`);
console.log(`ratio kavo / one bare view: ${(median(kavo) / median(bare)).toFixed(2)}`);
console.log(`ratio kavo / bare two views: ${(median(kavo) / median(bareTwo)).toFixed(2)} (goal at most 1.3)`);
