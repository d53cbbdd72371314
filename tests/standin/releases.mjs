// A stand-in for the releases API and the release downloads, on loopback: serves
// GET /repos/{owner}/{name}/releases/latest from what a test published, and
// every asset (or other file) under its path with byte ranges (206, 416).
import { createHash } from 'node:crypto';
import http from 'node:http';

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export class ReleasesStandin {
  constructor() {
    this.releases = new Map(); // repo -> release JSON
    this.files = new Map(); // path -> bytes
    this.log = [];
    this.apiStatus = null; // a status to answer the API with instead of the release
  }

  start() {
    this.server = http.createServer((req, res) => this.answer(req, res));
    return new Promise((resolve) =>
      this.server.listen(0, '127.0.0.1', () => {
        this.url = `http://127.0.0.1:${this.server.address().port}`;
        resolve(this);
      }),
    );
  }

  stop() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  /**
   * Publishes `repo`'s newest release. Each asset: {name, bytes} with its true digest
   * and a URL under this server's release downloads; `digest` (null: none) and `url`
   * replace those when given.
   */
  publish(repo, { tag, body = null, assets = [] }) {
    const list = assets.map((a) => {
      const path = `/${repo}/releases/download/${tag}/${a.name}`;
      if (a.bytes) this.files.set(path, a.bytes);
      const out = { name: a.name, browser_download_url: a.url ?? `${this.url}${path}`, size: a.bytes?.length ?? 0 };
      const digest = 'digest' in a ? a.digest : `sha256:${sha256(a.bytes)}`;
      if (digest !== null) out.digest = digest;
      return out;
    });
    this.releases.set(repo, { tag_name: tag, html_url: `${this.url}/${repo}/releases/tag/${tag}`, body, assets: list });
  }

  /** Serves `bytes` at `path` (model archives named by a catalogue). */
  serve(path, bytes) {
    this.files.set(path, bytes);
  }

  answer(req, res) {
    this.log.push({ method: req.method, path: req.url, range: req.headers.range ?? null });
    const latest = /^\/repos\/([^/]+\/[^/]+)\/releases\/latest$/.exec(req.url);
    if (latest) {
      if (this.apiStatus) return res.writeHead(this.apiStatus).end('{}');
      const release = this.releases.get(latest[1]);
      if (!release) return res.writeHead(404, { 'content-type': 'application/json' }).end('{"message":"Not Found"}');
      return res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(release));
    }
    const bytes = this.files.get(req.url);
    if (!bytes) return res.writeHead(404).end();
    const range = /^bytes=(\d+)-$/.exec(req.headers.range ?? '');
    if (!range) return res.writeHead(200, { 'content-length': bytes.length }).end(bytes);
    const start = Number(range[1]);
    if (start >= bytes.length) return res.writeHead(416, { 'content-range': `bytes */${bytes.length}` }).end();
    res.writeHead(206, {
      'content-length': bytes.length - start,
      'content-range': `bytes ${start}-${bytes.length - 1}/${bytes.length}`,
    });
    res.end(bytes.subarray(start));
  }
}
