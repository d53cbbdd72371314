// The model-server stand-in itself, as C++ and whole-app tests use it: started as
// `ollama serve`, reached over HTTP, configured through its control interface.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { ChildProcess } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { parseHost } from '../../../tests/standin/server.mjs';

const EXECUTABLE = fileURLToPath(new URL('../../../tests/standin/ollama', import.meta.url));
let child: ChildProcess | null = null;

/** Starts `ollama serve` on free ports and answers the API and control addresses. */
async function serve(env: Record<string, string> = {}): Promise<{ api: string; control: string }> {
  child = spawn(EXECUTABLE, ['serve'], {
    env: { ...process.env, OLLAMA_HOST: '127.0.0.1:0', KAVO_STANDIN_CONTROL_PORT: '0', ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await new Promise<string>((resolve, reject) => {
    let text = '';
    child?.stdout?.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(text);
    });
    child?.on('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
  });
  const m = /listening on 127\.0\.0\.1:(\d+) control (\d+)/.exec(line);
  if (!m) throw new Error(`unexpected ready line ${line}`);
  return { api: `http://127.0.0.1:${m[1]}`, control: `http://127.0.0.1:${m[2]}/__control` };
}

const post = (url: string, body: unknown) =>
  fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

afterEach(async () => {
  if (child && child.exitCode === null) {
    const exited = new Promise((resolve) => child?.once('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  }
  child = null;
});

describe('model-server stand-in', () => {
  it.each([
    [undefined, { host: '127.0.0.1', port: 11434 }],
    ['127.0.0.1:5000', { host: '127.0.0.1', port: 5000 }],
    ['http://127.0.0.1:6000/', { host: '127.0.0.1', port: 6000 }],
    [':7000', { host: '127.0.0.1', port: 7000 }],
  ])('reads OLLAMA_HOST %s', (value, expected) => expect(parseHost(value)).toEqual(expected));

  it('runs as `ollama serve` and answers version, tags and pull', async () => {
    const { api, control } = await serve();
    expect(await (await fetch(`${api}/api/version`)).json()).toEqual({ version: '0.12.6' });
    expect(await (await fetch(`${api}/api/tags`)).json()).toEqual({ models: [] });

    const pull = await post(`${api}/api/pull`, { model: 'tiny:1b', stream: true });
    const lines = (await pull.text()).trim().split('\n').map((l) => JSON.parse(l) as { status: string });
    expect(lines[0].status).toBe('pulling manifest');
    expect(lines[lines.length - 1].status).toBe('success');
    const tags = (await (await fetch(`${api}/api/tags`)).json()) as { models: { name: string; size: number }[] };
    expect(tags.models.map((m) => m.name)).toEqual(['tiny:1b']);

    const log = (await (await fetch(`${control}/log`)).json()) as { requests: { path: string; body: string }[] };
    expect(log.requests.map((r) => r.path)).toEqual(['/api/version', '/api/tags', '/api/pull', '/api/tags']);
    expect(log.requests[2].body).toBe('{"model":"tiny:1b","stream":true}');
  });

  it('streams chosen pull lines and error statuses', async () => {
    const { api, control } = await serve();
    await post(`${control}/configure`, {
      rules: [
        { path: '/api/pull', times: 1, respond: { lines: ['not json', { status: 'x', completed: 1, total: 2 }, { error: 'disk full' }] } },
        { path: '/api/pull', respond: { status: 500, body: { error: 'pull failed' } } },
      ],
    });
    expect(await (await post(`${api}/api/pull`, { model: 'm' })).text()).toBe(
      'not json\n{"status":"x","completed":1,"total":2}\n{"error":"disk full"}\n',
    );
    const failed = await post(`${api}/api/pull`, { model: 'm' });
    expect([failed.status, await failed.json()]).toEqual([500, { error: 'pull failed' }]);
    const tags = (await (await fetch(`${api}/api/tags`)).json()) as { models: unknown[] };
    expect(tags.models).toEqual([]);
  });

  it('starts with the configuration file it is given', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'standin-'));
    try {
      const file = join(dir, 'config.json');
      writeFileSync(file, JSON.stringify({ version: '9.9.9', models: [{ name: 'a:1b', size: 5 }] }));
      const { api } = await serve({ KAVO_STANDIN_CONFIG: file });
      expect(await (await fetch(`${api}/api/version`)).json()).toEqual({ version: '9.9.9' });
      expect(await (await fetch(`${api}/api/tags`)).json()).toEqual({ models: [{ name: 'a:1b', size: 5, model: 'a:1b' }] });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('refuses connections on request and comes back on the same port', async () => {
    const { api, control } = await serve();
    await post(`${control}/refuse`, { on: true });
    await expect(fetch(`${api}/api/version`)).rejects.toThrow();
    await post(`${control}/refuse`, { on: false });
    expect((await fetch(`${api}/api/version`)).status).toBe(200);
  });

  it('exits at once with the chosen code, as a server that dies on start', async () => {
    child = spawn(EXECUTABLE, ['serve'], { env: { ...process.env, KAVO_STANDIN_EXIT_CODE: '3' }, stdio: 'ignore' });
    const code = await new Promise((resolve) => child?.once('exit', resolve));
    expect(code).toBe(3);
  });
});
