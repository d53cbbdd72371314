// The built pages served on loopback and Debian's chromium with the fake
// bridge: what every browser test of the pages starts from.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { latchNextText, nextTextSeen } from '../support/next_text.mjs';
import { describeLook, pageLook, pictureFile, within } from '../support/timeout_report.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const uiDir = path.resolve(here, '../../ui');
const require = createRequire(path.join(uiDir, 'package.json'));
const { chromium } = require('playwright-core');

export const buildDir = process.env.KAVO_BUILD_DIR ?? path.resolve(here, '../../build');
const shots = path.join(buildDir, 'test-artifacts', 'ui');
const fakeBridge = readFileSync(path.join(here, 'fake_bridge.js'), 'utf8');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };

/** Builds the pages (with the licences the build listed) and starts the server and the browser. */
export async function startPages() {
  mkdirSync(shots, { recursive: true });
  const dist = mkdtempSync(path.join(os.tmpdir(), 'kavo-pages-'));
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn', '--outDir', dist, '--emptyOutDir'], {
    cwd: uiDir,
    stdio: 'inherit',
    env: { ...process.env, KAVO_LICENCES: path.join(buildDir, 'generated', 'licences.json') },
  });
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    const file = path.join(dist, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
    try {
      const body = readFileSync(file.startsWith(dist) ? file : path.join(dist, 'index.html'));
      res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });

  /**
   * Opens the page of a window; `query` adds to its address (mock=1, ...). With `clock`,
   * the page's clock is the test's (page.clock) from before its scripts run: it goes on
   * as real time does until holdClock().
   */
  async function open(label, { anim = true, reducedMotion = 'no-preference', width, height, query = '', clock = false } = {}) {
    const size = label === 'chat' ? { width: 420, height: 560 } : { width: 184, height: 184 };
    const context = await browser.newContext({ viewport: { width: width ?? size.width, height: height ?? size.height }, reducedMotion });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    if (clock) await context.clock.install();
    await context.addInitScript(fakeBridge);
    const page = await context.newPage();
    reportTimeouts(page);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(`${origin}/index.html?label=${label}${anim ? '' : '&anim=0'}${query ? `&${query}` : ''}`);
    await page.waitForSelector(label === 'chat' ? '.chat-root' : '.mascot');
    page.errors = errors;
    return page;
  }

  async function stop() {
    await browser.close();
    await new Promise((r) => server.close(r));
    rmSync(dist, { recursive: true, force: true });
  }

  return { open, stop, dist };
}

/**
 * Makes the page's waits for a selector or a function say, when they time out, what
 * they waited for and what the page showed then, and keep a picture of it.
 */
function reportTimeouts(page) {
  for (const name of ['waitForSelector', 'waitForFunction']) {
    const wait = page[name].bind(page);
    page[name] = (...args) =>
      wait(...args).catch(async (error) => {
        if (error?.name !== 'TimeoutError') throw error;
        throw await timedOut(page, awaited(name, args), error);
      });
  }
}

const awaited = (name, [target, arg]) =>
  (name === 'waitForSelector'
    ? `${target}${arg?.state ? ` to be ${arg.state}` : ''}`
    : `${target}${arg === undefined ? '' : ` with ${JSON.stringify(arg)}`}`
  ).slice(0, 500);

// The timeout with the page's look and the picture's path; a look that fails is said
// in the message, which still reports the timeout.
async function timedOut(page, what, error) {
  const lines = [`timed out waiting for ${what} (${error.message.split('\n')[0]})`];
  try {
    lines.push(describeLook('the page', await within(5000, page.evaluate(pageLook))));
  } catch (e) {
    lines.push(`the page could not be read: ${e.message}`);
  }
  const file = pictureFile(shots, what);
  try {
    await page.screenshot({ path: file, timeout: 5000 });
    lines.push(`screenshot: ${file}`);
  } catch (e) {
    lines.push(`no screenshot: ${e.message}`);
  }
  const timeout = new Error(lines.join('\n'), { cause: error });
  timeout.name = 'TimeoutError';
  return timeout;
}

export const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
export const calls = (page, command) =>
  page.evaluate((c) => window.__fake.calls.filter((x) => x.command === c).map((x) => x.args), command);
export const appEvents = async (page) =>
  (await calls(page, 'plugin:event|emit')).filter((a) => a.event === 'app:event').map((a) => a.payload.type);
/**
 * Stops the clock of a page opened with `clock` a minute on (a time surely still ahead of
 * it): from then its timers wait for page.clock.runFor(), and for resume().
 */
export const holdClock = (page) => page.clock.pauseAt(Date.now() + 60_000);

/**
 * Does `act` and answers the text the element `selector` takes next, even one shown only
 * for a moment: a latch set in the page before the act keeps it.
 */
export async function nextText(page, selector, act) {
  await page.evaluate(latchNextText, selector);
  await act();
  return (await (await page.waitForFunction(nextTextSeen, selector)).jsonValue()).text;
}

export const shot = (page, name) => page.screenshot({ path: path.join(shots, `${name}.png`), omitBackground: true });
