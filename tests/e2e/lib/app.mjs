// Starts the real app under the X server the test runs in, with a private
// home, and drives its pages over the web views' debugging port.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { within } from '../../support/timeout_report.mjs';
import { reportOnTimeout, timeoutError, waitUntil } from './timeouts.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const CDP = require('chrome-remote-interface');

export const KAVO = process.env.KAVO_BIN ?? path.resolve(new URL('../../../build/kavo', import.meta.url).pathname);

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Bounds on what the app is asked, generous for a busy 2-core machine: a page answers a
// look there in milliseconds, and the slowest command a test asks of a page (starting
// the model server) the app gives up after 20 s. A page whose web engine is held up (a
// native dialog open) answers nothing at all.
export const PAGE_CALL_MS = 30000;
// The app answers a quit at once, then takes its exit path, as it does on a SIGTERM.
const QUIT_ASK_MS = 10000;
const TERM_GRACE_MS = 15000;
// A debugging connection's close, which a held-up web engine may not answer either.
const CLOSE_MS = 5000;

const HOMES = path.join(os.tmpdir(), 'kavo-e2e-');

// The live processes of the e2e homes, with their home and X display: an app, its
// web-engine helpers, a resident listener. A process that has ended (a zombie) shows
// no environment and is left out.
function e2eProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      const home = env.find((e) => e.startsWith(`HOME=${HOMES}`))?.slice('HOME='.length);
      if (!home) continue;
      const display = env.find((e) => e.startsWith('DISPLAY='))?.slice('DISPLAY='.length);
      found.push({ pid: Number(pid), home, display, cmd: readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0') });
    } catch {
      // gone already
    }
  }
  return found;
}

const pause = new Int32Array(new SharedArrayBuffer(4));
const sleepSync = (ms) => Atomics.wait(pause, 0, 0, ms);

/**
 * Ends every process that `select` picks, also one that such a process starts meanwhile
 * (a listener the app starts on its way out), by looking again until a look finds none.
 * A process caught inside exec shows no environment for an instant, so none is left
 * only when two looks in a row find nothing.
 */
function endAll(select, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (let empty = 0; empty < 2; ) {
    const left = e2eProcesses().filter(select);
    empty = left.length === 0 ? empty + 1 : 0;
    for (const p of left) kill(p.pid);
    if (left.length > 0 && Date.now() > deadline) throw new Error(`${what} still runs: ${left.map((p) => `${p.pid} ${p.cmd.join(' ')}`)}`);
    sleepSync(100);
  }
}

const endProcessesOf = (home) => endAll((p) => p.home === home, `a process of ${home}`);

/**
 * Ends what another home left running on this X display (a listener there holds K and
 * would answer a hold meant for this app), and says so: each app starts on a desktop
 * of its own test.
 */
function endStrangersOnDisplay(home) {
  const display = process.env.DISPLAY;
  const stranger = (p) => p.home !== home && p.display === display;
  const strangers = e2eProcesses().filter(stranger);
  if (strangers.length === 0) return;
  console.error(`ending what other homes left on ${display}:`, strangers.map((p) => `${p.pid} ${p.home} ${p.cmd.join(' ')}`));
  endAll(stranger, `a process of another home on ${display}`);
}

/** The resident memory of process `pid` alone, in bytes; 0 once it has ended. */
export function rssOf(pid) {
  try {
    const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return rss ? Number(rss[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

/** Every process below `pid` (the app's web-engine helpers and page renderers). */
export function descendantsOf(pid) {
  const children = new Map();
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(p)]);
    } catch {
      // gone already
    }
  }
  const found = [];
  for (const todo = [...(children.get(pid) ?? [])]; todo.length > 0; ) {
    const p = todo.pop();
    found.push(p);
    todo.push(...(children.get(p) ?? []));
  }
  return found;
}

// The resident memory, in bytes, of `pid` and every process below it;
// processes that end meanwhile count 0.
function treeRssBytes(pid) {
  return [pid, ...descendantsOf(pid)].reduce((total, p) => total + rssOf(p), 0);
}

function kill(pid, signal = 'SIGKILL') {
  try {
    process.kill(pid, signal);
  } catch {
    // gone already
  }
}

/** A private home for one or more app runs; removed by cleanup(). */
export function makeHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'kavo-e2e-'));
  const run = path.join(home, 'run');
  mkdirSync(run, { mode: 0o700 });
  return {
    home,
    env: {
      HOME: home,
      XDG_RUNTIME_DIR: run,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      // The app runs on the test's X server even when the test is started from a Wayland desktop.
      WAYLAND_DISPLAY: '',
      XDG_SESSION_TYPE: 'x11',
    },
    dataDir: path.join(home, 'data', 'com.quenlarkworks.kavo'),
    // The app may have started the resident listener (once setup is done, and at its
    // exit); every process of the home ends before the home goes.
    cleanup: () => {
      endProcessesOf(home);
      rmSync(home, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}

/** Runs the executable to its end; answers {code, stdout, stderr}. */
export function runOnce(args, env, timeoutMs = 60000) {
  return new Promise((resolve, reject) => {
    const child = spawn(KAVO, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${args.join(' ')} did not end within ${timeoutMs} ms`));
    }, timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

export class RunningApp {
  /** `whileStarting(app)` runs once the process is spawned, before its pages are waited for. */
  static async start({ env = {}, args = [], whileStarting } = {}) {
    endStrangersOnDisplay(env.HOME);
    const port = await freePort();
    const child = spawn(KAVO, args, {
      env: {
        ...process.env,
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_REMOTE_DEBUGGING: String(port),
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const app = new RunningApp(child, port);
    if (whileStarting) await whileStarting(app);
    await app.waitForPages();
    return app;
  }

  /**
   * The app that another process opened (the resident listener's "--summon") with the
   * debugging port it passed on. Its output went elsewhere; ending it is ours.
   */
  static async attach(pid, port) {
    const app = new RunningApp(adopted(pid), port);
    await app.waitForPages();
    return app;
  }

  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.stdout = '';
    this.stderr = '';
    this.clients = new Map();
    child.stdout?.on('data', (d) => (this.stdout += d));
    child.stderr?.on('data', (d) => (this.stderr += d));
    this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    reportOnTimeout(this);
  }

  /** The resident memory of the app with its web-engine processes, in bytes. */
  rssBytes() {
    return treeRssBytes(this.child.pid);
  }

  /** Waits until both pages are up and the session in the mascot page listens. */
  async waitForPages(timeoutMs = 90000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      try {
        if (await within(deadline - Date.now(), this.lookForPages())) return;
      } catch {
        // not up yet
      }
      await sleep(200);
    }
    throw await timeoutError('the pages to load and the session to listen', `stdout:\n${this.stdout}\nstderr:\n${this.stderr}`);
  }

  // Connects to the pages not connected yet; answers true once both are up and the session listens.
  async lookForPages() {
    const targets = (await CDP.List({ port: this.port })).filter((t) => t.type === 'page');
    if (targets.length < 2) return false;
    for (const t of targets) {
      if (this.clients.has(t.id)) continue;
      const client = await CDP({ port: this.port, target: t });
      await client.Runtime.enable();
      this.clients.set(t.id, client);
    }
    const labels = await Promise.all([...this.clients.values()].map((c) => evaluate(c, 'globalThis.__kavoHost ? __kavoHost.ready().then(() => __kavoHost.windowLabel()) : null')));
    if (!labels.every((l) => l)) return false;
    this.pages = new Map([...this.clients.values()].map((c, i) => [labels[i], c]));
    // A summon or key a test sends before the session listens would reach nobody.
    return this.eval('mascot', 'globalThis.__kavoSessionReady === true');
  }

  /** Evaluates an expression (a promise is awaited) in the page of `label`; a NoAnswer after `timeoutMs`. */
  eval(label, expression, timeoutMs = PAGE_CALL_MS) {
    const client = this.pages.get(label);
    if (!client) throw new Error(`no page for ${label}`);
    const asked = expression.replace(/\s+/g, ' ').slice(0, 160);
    return within(timeoutMs, evaluate(client, expression), `the ${label} page, asked ${asked}`);
  }

  /** Calls a command from the page of `label`; answers {ok, value}; a NoAnswer after `timeoutMs`. */
  invoke(label, command, args = {}, timeoutMs = PAGE_CALL_MS) {
    return this.eval(
      label,
      `__kavoHost.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(v => ({ok: true, value: v}), e => ({ok: false, value: e instanceof Error ? String(e) : e}))`,
      timeoutMs,
    );
  }

  /** Waits until `expression` is truthy in the page of `label`; answers its value. */
  waitFor(label, expression, timeoutMs = 30000) {
    return waitUntil((ms) => this.eval(label, expression, ms), `${expression} in ${label}`, timeoutMs, () => this.logTail());
  }

  /** The app's last log lines, for a failure to say what the app was doing. */
  logTail(lines = 40) {
    const tail = (text) => text.split('\n').slice(-lines).join('\n');
    return `the app's last output:\n${tail(this.stdout)}\n${tail(this.stderr)}`;
  }

  /** Asks the app to quit, as its menu does, and waits for its end as stop() does. */
  async quit() {
    await this.invoke('mascot', 'quit_app', {}, QUIT_ASK_MS).catch(() => undefined);
    return this.stop();
  }

  /**
   * Waits up to `timeoutMs` for the process to end, then ends it: SIGTERM, and SIGKILL
   * if that has not ended it after TERM_GRACE_MS. Answers {code, signal}, with the last
   * signal sent here as `stoppedWith`, so that an end the test expects of the app alone
   * is not mistaken for one.
   */
  async stop(timeoutMs = 15000) {
    await Promise.all([...this.clients.values()].map((c) => within(CLOSE_MS, c.close()).catch(() => undefined)));
    let stoppedWith;
    const send = (signal) => () => {
      stoppedWith = signal;
      this.child.kill(signal);
    };
    const timers = [setTimeout(send('SIGTERM'), timeoutMs), setTimeout(send('SIGKILL'), timeoutMs + TERM_GRACE_MS)];
    const result = await this.exited;
    for (const t of timers) clearTimeout(t);
    return stoppedWith ? { ...result, stoppedWith } : result;
  }
}

// A process another one started, seen through /proc: it has ended once it is gone or
// left as a zombie for its parent to reap.
function adopted(pid) {
  const running = () => {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]?.[0] !== 'Z';
    } catch {
      return false;
    }
  };
  const ended = (async () => {
    while (running()) await sleep(100);
    return { code: null, signal: null };
  })();
  return {
    pid,
    kill: (signal) => kill(pid, signal),
    on: (event, fn) => event === 'exit' && ended.then(({ code, signal }) => fn(code, signal)),
  };
}

async function evaluate(client, expression) {
  const r = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
  if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
  return r.result.value;
}
