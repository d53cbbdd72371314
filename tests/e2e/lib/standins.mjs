// Real components for whole-app tests: the engine archive (the model-server
// stand-in packed as bin/ollama), the synthetic speech models packed as .tar.bz2
// archives, and a model catalogue that names them, for KAVO_MODEL_CATALOG.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { sha256 } from '../../standin/releases.mjs';

const SOURCE = path.resolve(new URL('../../..', import.meta.url).pathname);

/** The engine's Linux archive, ollama-linux-amd64.tar.zst, in `work`; answers its bytes. */
export function engineArchive(work) {
  const tree = path.join(work, 'engine');
  mkdirSync(path.join(tree, 'bin'), { recursive: true });
  copyFileSync(path.join(SOURCE, 'tests/standin/ollama'), path.join(tree, 'bin/ollama'));
  copyFileSync(path.join(SOURCE, 'tests/standin/server.mjs'), path.join(tree, 'bin/server.mjs'));
  chmodSync(path.join(tree, 'bin/ollama'), 0o755);
  const file = path.join(work, 'ollama-linux-amd64.tar.zst');
  execFileSync('bsdtar', ['--zstd', '-cf', file, '-C', tree, 'bin']);
  return readFileSync(file);
}

/** The synthetic speech models as two .tar.bz2 archives; answers {stream, whisper} bytes. */
export function speechArchives(work) {
  const models = path.join(work, 'speech-models');
  execFileSync('/usr/bin/python3', [path.join(SOURCE, 'tests/stt/make_models.py'), path.join(models, 'stream'), path.join(models, 'whisper')], { stdio: 'pipe' });
  const pack = (name) => {
    const file = path.join(work, `${name}.tar.bz2`);
    execFileSync('bsdtar', ['-cjf', file, '-C', models, name]);
    return readFileSync(file);
  };
  return { stream: pack('stream'), whisper: pack('whisper') };
}

/** The compiled-in catalogue's text, read from its source file. */
function compiledCatalogue() {
  const source = readFileSync(path.join(SOURCE, 'src/models/catalog_data.cpp'), 'utf8');
  return JSON.parse(source.slice(source.indexOf('R"json(') + 7, source.indexOf(')json"')));
}

/**
 * Writes a catalogue in `work` whose speech models are the given archives, each at
 * https://models.invalid/<id>.tar.bz2 (KAVO_MODEL_ORIGIN maps it to `server`, which
 * serves them). Answers the app's environment for it.
 */
export function testCatalogue(work, server, archives) {
  const doc = compiledCatalogue();
  for (const m of doc.models) {
    const bytes = m.kind === 'stt-stream' ? archives.stream : m.kind === 'stt-final' ? archives.whisper : null;
    if (!bytes) continue;
    m.url = `https://models.invalid/${m.id}.tar.bz2`;
    m.sha256 = sha256(bytes);
    m.size_bytes = bytes.length;
    server.serve(`/${m.id}.tar.bz2`, bytes);
  }
  const file = path.join(work, 'catalogue.json');
  writeFileSync(file, JSON.stringify(doc, null, 2));
  return { KAVO_MODEL_CATALOG: file, KAVO_MODEL_ORIGIN: server.url };
}
