// A stand-in for the local language-model server (Ollama HTTP API), for tests.
// Deterministic answers, fault modes chosen by the test through /__control, and a
// log of the raw request bodies. No dependencies beyond Node itself.
import http from 'node:http';
import { fileURLToPath } from 'node:url';

const CONTROL = '/__control';

function freshConfig() {
  return {
    version: '0.12.6',
    models: [],
    // Ordered rules: the first one that matches a request and has uses left answers it.
    rules: [],
    // Models that pull successfully are added to `models` with this size.
    pulledSize: 2_000_000_000,
    // API requests are taken but their bodies never read and never answered.
    stallBodies: false,
  };
}

// The text between the `"""` lines of the last user message that has them (a repair
// request ends with a user message without them).
export function quotedText(messages) {
  if (!Array.isArray(messages)) return null;
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (!m || m.role !== 'user' || typeof m.content !== 'string') continue;
    const found = /"""\n([\s\S]*?)\n"""/.exec(m.content);
    if (found) return found[1];
  }
  return null;
}

// Which pipeline request this is, judged from the last user message.
export function requestKind(messages) {
  if (!Array.isArray(messages) || messages.length === 0) return 'other';
  const last = messages[messages.length - 1];
  const text = last && typeof last.content === 'string' ? last.content : '';
  if (text.startsWith('Transcript:')) return 'cleanup';
  if (text.startsWith('Cleaned request:')) return 'analysis';
  if (last && last.role === 'user' && messages.length >= 2) {
    // A repair request: judge by the user message before the assistant's answer.
    return requestKind(messages.slice(0, -2));
  }
  return 'other';
}

// A repair request repeats the conversation with the model's answer and one more user line.
export function isRepair(messages) {
  if (!Array.isArray(messages) || messages.length < 3) return false;
  const last = messages[messages.length - 1];
  const text = typeof last?.content === 'string' ? last.content : '';
  return messages[messages.length - 2]?.role === 'assistant'
    && !text.startsWith('Transcript:') && !text.startsWith('Cleaned request:');
}

function formatKind(body) {
  if (!body || !('format' in body)) return 'none';
  return body.format === 'json' ? 'json' : 'schema';
}

function ruleMatches(rule, path, body) {
  if ((rule.path ?? '/api/chat') !== path) return false;
  if (rule.times !== undefined && rule.times <= 0) return false;
  const messages = body?.messages;
  if (rule.quoted !== undefined && quotedText(messages) !== rule.quoted) return false;
  if (rule.kind !== undefined && requestKind(messages) !== rule.kind) return false;
  if (rule.format !== undefined && formatKind(body) !== rule.format) return false;
  if (rule.model !== undefined && body?.model !== rule.model) return false;
  if (rule.repair !== undefined && rule.repair !== isRepair(messages)) return false;
  return true;
}

// The default answer of /api/chat when no rule matches: a well-formed answer built
// from the quoted text, so a pipeline run always has something sensible to read.
function defaultChatContent(body) {
  const quoted = quotedText(body?.messages) ?? '';
  const kind = requestKind(body?.messages);
  if (kind === 'cleanup') return JSON.stringify({ clean_text: quoted });
  if (kind === 'analysis') {
    return JSON.stringify({
      task_type: 'other',
      task: quoted,
      role: null,
      context: [],
      constraints: [],
      output_format: null,
      missing_info: [],
    });
  }
  return quoted;
}

function chatBody(model, content) {
  return {
    model,
    created_at: '2026-01-01T00:00:00Z',
    message: { role: 'assistant', content },
    done_reason: 'stop',
    done: true,
  };
}

function sleep(ms, signal) {
  return new Promise((resolve) => {
    if (!ms) return resolve();
    const t = setTimeout(resolve, ms);
    signal.addEventListener('abort', () => { clearTimeout(t); resolve(); }, { once: true });
  });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function sendJson(res, status, value) {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(text);
}

export class Standin {
  constructor() {
    this.config = freshConfig();
    this.log = [];
    this.refusing = false;
    this.main = null;
    this.control = null;
    this.host = '127.0.0.1';
    this.port = 0;
    this.sockets = new Set();
    // API requests taken while `stallBodies` was on.
    this.stalled = 0;
  }

  reset() {
    this.config = freshConfig();
    this.log = [];
    this.stalled = 0;
  }

  configure(patch) {
    if (patch.reset) this.reset();
    for (const key of ['version', 'models', 'pulledSize', 'stallBodies']) {
      if (key in patch) this.config[key] = patch[key];
    }
    if (Array.isArray(patch.rules)) {
      if (patch.replaceRules) this.config.rules = [];
      this.config.rules.push(...patch.rules.map((r) => ({ ...r })));
    }
  }

  // Starts the API listener (and, when asked, a separate control listener).
  async start({ host = '127.0.0.1', port = 11434, controlPort } = {}) {
    this.host = host;
    this.main = this.#makeServer(true);
    this.port = await this.#listen(this.main, host, port);
    if (controlPort !== undefined) {
      this.control = this.#makeServer(false);
      this.controlPort = await this.#listen(this.control, host, controlPort);
    }
    return this;
  }

  get url() {
    return `http://${this.host}:${this.port}`;
  }

  get controlUrl() {
    return `http://${this.host}:${this.control ? this.controlPort : this.port}${CONTROL}`;
  }

  async stop() {
    for (const s of this.sockets) s.destroy();
    await Promise.all([this.main, this.control].filter(Boolean).map((srv) =>
      new Promise((resolve) => srv.close(() => resolve()))));
    this.main = null;
    this.control = null;
  }

  // Closes the API port so connections are refused, or opens it again on the same port.
  async setRefusing(on) {
    if (on && !this.refusing) {
      this.refusing = true;
      for (const s of this.sockets) if (s.localPort === this.port) s.destroy();
      await new Promise((resolve) => this.main.close(() => resolve()));
    } else if (!on && this.refusing) {
      this.main = this.#makeServer(true);
      await this.#listen(this.main, this.host, this.port);
      this.refusing = false;
    }
  }

  #makeServer(withApi) {
    const server = http.createServer((req, res) => {
      this.#handle(req, res, withApi).catch((err) => {
        if (!res.headersSent) sendJson(res, 500, { error: `stand-in failure: ${err.message}` });
        else res.destroy();
      });
    });
    server.on('connection', (s) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    return server;
  }

  #listen(server, host, port) {
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => {
        server.off('error', reject);
        resolve(server.address().port);
      });
    });
  }

  async #handle(req, res, withApi) {
    const path = new URL(req.url, 'http://x').pathname;
    if (withApi && this.config.stallBodies && !path.startsWith(CONTROL)) {
      // A server that stopped reading: the client's body stays in its own buffers.
      this.stalled += 1;
      return;
    }
    const raw = await readBody(req);
    if (path.startsWith(CONTROL)) return this.#handleControl(req.method, path.slice(CONTROL.length), raw, res);
    if (!withApi) return sendJson(res, 404, { error: 'not found' });

    this.log.push({ method: req.method, path, body: raw });
    let body = null;
    if (req.method === 'POST') {
      try {
        body = JSON.parse(raw);
      } catch (err) {
        return sendJson(res, 400, { error: `invalid request body: ${err.message}` });
      }
    }
    const abort = new AbortController();
    res.on('close', () => abort.abort());

    const rule = this.config.rules.find((r) => ruleMatches(r, path, body));
    if (rule && rule.times !== undefined) rule.times -= 1;
    const respond = rule?.respond ?? {};
    await sleep(respond.delayMs, abort.signal);
    if (abort.signal.aborted) return;
    if (respond.hangUp) return req.socket.destroy();
    if (respond.status !== undefined && respond.status >= 300) {
      return this.#sendRaw(res, respond.status, respond.body ?? '');
    }
    if (respond.raw !== undefined) return this.#sendRaw(res, respond.status ?? 200, respond.raw);

    switch (`${req.method} ${path}`) {
      case 'GET /api/version':
        return sendJson(res, 200, { version: this.config.version });
      case 'GET /api/tags':
        return sendJson(res, 200, { models: this.config.models.map((m) => ({ ...m, model: m.name })) });
      case 'POST /api/chat':
        return this.#chat(res, body, respond);
      case 'POST /api/generate':
        return sendJson(res, 200, { model: body?.model, response: '', done: true, done_reason: 'load' });
      case 'POST /api/pull':
        return this.#pull(res, body, respond, abort.signal);
      default:
        return sendJson(res, 404, { error: `no endpoint ${req.method} ${path}` });
    }
  }

  #sendRaw(res, status, value) {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(text);
  }

  #chat(res, body, respond) {
    const model = body?.model;
    if (respond.notFound) {
      return sendJson(res, 404, { error: `model "${model}" not found, try pulling it first` });
    }
    if (respond.error !== undefined) return sendJson(res, 200, { error: respond.error });
    if (respond.noContent) return sendJson(res, 200, { model, message: { role: 'assistant' }, done: true });
    if (respond.endless) return this.#endless(res, model);
    let content = respond.content !== undefined ? respond.content : defaultChatContent(body);
    if (typeof content !== 'string') content = JSON.stringify(content);
    if (respond.fence) content = '```json\n' + content + '\n```';
    if (respond.think) content = `<think>${respond.think}</think>\n${content}`;
    if (respond.before || respond.after) content = `${respond.before ?? ''}${content}${respond.after ?? ''}`;
    return sendJson(res, 200, chatBody(model, content));
  }

  /** A chat answer whose content never ends: written as fast as the client reads it, until it goes away. */
  async #endless(res, model) {
    let closed = false;
    let wake = () => undefined;
    res.on('close', () => {
      closed = true;
      wake();
    });
    res.on('drain', () => wake());
    res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
    res.write(`{"model":${JSON.stringify(model ?? '')},"message":{"role":"assistant","content":"`);
    const piece = 'a'.repeat(65536);
    this.endlessBytes = 0;
    while (!closed) {
      this.endlessBytes += piece.length;
      if (!res.write(piece)) await new Promise((resolve) => (wake = resolve));
    }
  }

  async #pull(res, body, respond, signal) {
    const model = body?.model;
    const lines = respond.lines ?? [
      { status: 'pulling manifest' },
      { status: `pulling ${model}`, digest: 'sha256:0', total: 1000, completed: 0 },
      { status: `pulling ${model}`, digest: 'sha256:0', total: 1000, completed: 500 },
      { status: `pulling ${model}`, digest: 'sha256:0', total: 1000, completed: 1000 },
      { status: 'verifying sha256 digest' },
      { status: 'writing manifest' },
      { status: 'success' },
    ];
    res.writeHead(respond.status ?? 200, { 'Content-Type': 'application/x-ndjson' });
    for (const line of lines) {
      if (signal.aborted) return;
      res.write(typeof line === 'string' ? `${line}\n` : `${JSON.stringify(line)}\n`);
      await sleep(respond.lineDelayMs, signal);
    }
    if (signal.aborted) return;
    if (respond.hangAfter) return; // keeps the stream open until the client goes away
    const succeeded = lines.some((l) => typeof l === 'object' && l?.status === 'success');
    if (succeeded && typeof model === 'string' && !this.config.models.some((m) => m.name === model)) {
      this.config.models.push({ name: model, size: this.config.pulledSize });
    }
    res.end();
  }

  async #handleControl(method, path, raw, res) {
    let body = {};
    if (raw.trim() !== '') {
      try {
        body = JSON.parse(raw);
      } catch {
        return sendJson(res, 400, { error: 'control body is not JSON' });
      }
    }
    switch (`${method} ${path}`) {
      case 'GET /log':
        return sendJson(res, 200, { requests: this.log });
      case 'GET /config':
        return sendJson(res, 200, this.config);
      case 'POST /reset':
        this.reset();
        return sendJson(res, 200, { ok: true });
      case 'POST /configure':
        this.configure(body);
        return sendJson(res, 200, { ok: true });
      case 'POST /refuse':
        if (!this.control) return sendJson(res, 409, { error: 'refusing needs a separate control port' });
        await this.setRefusing(Boolean(body.on));
        return sendJson(res, 200, { ok: true });
      default:
        return sendJson(res, 404, { error: `no control endpoint ${method} ${path}` });
    }
  }
}

// "127.0.0.1:11434", "http://127.0.0.1:11434", ":8080" or a bare host.
export function parseHost(value) {
  let text = (value ?? '').trim().replace(/^https?:\/\//, '').replace(/\/+$/, '');
  if (text === '') return { host: '127.0.0.1', port: 11434 };
  const idx = text.lastIndexOf(':');
  if (idx < 0) return { host: text, port: 11434 };
  const host = text.slice(0, idx) || '127.0.0.1';
  const port = Number(text.slice(idx + 1));
  return { host, port: Number.isInteger(port) ? port : 11434 };
}

export async function main(argv, env) {
  const args = argv.filter((a) => a !== 'serve');
  const { host, port } = parseHost(env.OLLAMA_HOST);
  let controlPort;
  const ci = args.indexOf('--control-port');
  if (ci >= 0) controlPort = Number(args[ci + 1]);
  else if (env.KAVO_STANDIN_CONTROL_PORT) controlPort = Number(env.KAVO_STANDIN_CONTROL_PORT);
  if (env.KAVO_STANDIN_EXIT_CODE) process.exit(Number(env.KAVO_STANDIN_EXIT_CODE));
  const startDelay = Number(env.KAVO_STANDIN_START_DELAY_MS ?? 0);
  if (startDelay > 0) await new Promise((resolve) => setTimeout(resolve, startDelay));
  const standin = new Standin();
  if (env.KAVO_STANDIN_CONFIG) {
    const { readFileSync } = await import('node:fs');
    standin.configure(JSON.parse(readFileSync(env.KAVO_STANDIN_CONFIG, 'utf8')));
  }
  await standin.start({ host, port, controlPort });
  const controlNote = standin.control ? ` control ${standin.controlPort}` : '';
  process.stdout.write(`stand-in listening on ${host}:${standin.port}${controlNote}\n`);
  const quit = () => standin.stop().then(() => process.exit(0));
  process.on('SIGTERM', quit);
  process.on('SIGINT', quit);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main(process.argv.slice(2), process.env).catch((err) => {
    process.stderr.write(`stand-in could not start: ${err.message}\n`);
    process.exit(1);
  });
}
