// The licences chunk the build shipped lists every Debian package whose library
// the executables link, every production npm package of the pages and every
// model of the catalogue, with each full text once under its own id, and each
// licence as a valid SPDX expression of the component's own licences.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { linkedLibraries, owningPackages } from '../../tools/licences.mjs';
import { spdxOfValue } from '../../tools/licences_spdx.mjs';
import { spdxIds } from './spdx_check.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '../..');
const buildDir = process.env.KAVO_BUILD_DIR ?? path.join(root, 'build');
const assets = path.join(buildDir, 'ui-dist', 'assets');
const chunk = readdirSync(assets).find((f) => /^licenses-.*\.js$/.test(f));
const { default: data } = await import(path.join(assets, chunk));
const ids = new Set(data.entries.map((e) => e.id));

test('every Debian package the executables link has an entry', () => {
  const elves = ['kavo', 'kavo-pdf-text'].map((f) => path.join(buildDir, f));
  const libs = [...new Set(elves.flatMap(linkedLibraries))];
  const owners = owningPackages(libs);
  assert.equal(owners.size, libs.length, `libraries without a package: ${libs.filter((l) => !owners.has(l))}`);
  const missing = [...new Set(owners.values())].filter((p) => !ids.has(`debian:${p}`));
  assert.deepEqual(missing, []);
});

test('every production npm package of the pages has an entry with its own licence text', () => {
  const lock = JSON.parse(readFileSync(path.join(root, 'ui', 'package-lock.json'), 'utf8'));
  const production = Object.entries(lock.packages)
    .filter(([key, p]) => key !== '' && !p.dev && !p.devOptional)
    .map(([key]) => key.slice(key.lastIndexOf('node_modules/') + 13));
  assert.ok(production.includes('react'));
  for (const name of production) {
    const entry = data.entries.find((e) => e.id === `npm:${name}`);
    assert.ok(entry, name);
    assert.equal(entry.text_ids.length, 1, name);
  }
  assert.ok(!ids.has('npm:vite') && !ids.has('npm:vitest'), 'build tools are not shipped');
});

test('every catalogue model, the runtimes and the app are listed', () => {
  const source = readFileSync(path.join(root, 'src/models/catalog_data.cpp'), 'utf8');
  const models = JSON.parse(/R"json\(([\s\S]*?)\)json"/.exec(source)[1]).models;
  for (const m of models) assert.ok(ids.has(`model:${m.id}`), m.id);
  const kinds = data.entries.map((e) => e.kind);
  assert.deepEqual([...new Set(kinds)], ['app', 'runtime', 'model', 'library'], 'in group order');
  assert.deepEqual(
    data.entries.filter((e) => e.kind === 'runtime').map((e) => e.name),
    ['Qt WebEngine (Chromium)', 'sherpa-onnx', 'ONNX Runtime', 'Ollama'],
  );
});

test('texts are kept once, under the first 16 hex digits of their SHA-256', () => {
  for (const [id, text] of Object.entries(data.texts)) {
    assert.match(id, /^[0-9a-f]{16}$/);
    assert.equal(createHash('sha256').update(text).digest('hex').slice(0, 16), id);
  }
  const used = new Set(data.entries.flatMap((e) => e.text_ids));
  assert.deepEqual([...used].filter((id) => !(id in data.texts)), [], 'every text id resolves');
  assert.equal(used.size, Object.keys(data.texts).length, 'no text is left unused');
  assert.equal(new Set(data.entries.map((e) => e.id)).size, data.entries.length, 'entry ids are unique');
});

test('every licence is an SPDX expression of listed ids or LicenseRefs', (t) => {
  const wrong = [];
  for (const e of data.entries) {
    try {
      spdxIds(e.license_spdx);
    } catch (error) {
      wrong.push(`${e.id}: ${error.message}`);
    }
  }
  assert.deepEqual(wrong, []);
  const debian = data.entries.filter((e) => e.ecosystem === 'Debian');
  t.diagnostic(`${debian.filter((e) => e.license_spdx === 'NOASSERTION').length} of ${debian.length} Debian packages are NOASSERTION`);
});

/** The licence names of a machine-readable copyright file's Files paragraphs: those covering only debian/, and the others. */
function dep5Licences(text) {
  const names = { packaging: [], software: [] };
  for (const paragraph of text.split(/\n[ \t]*\n/)) {
    const files = /^Files:([^\n]*(?:\n[ \t]+[^\n]*)*)/m.exec(paragraph);
    const licence = /^License:[ \t]*(\S[^\n]*)/m.exec(paragraph);
    if (!files || !licence) continue;
    const onlyDebian = files[1].trim().split(/\s+/).every((f) => /^(\.\/)?debian(\/|$)/.test(f));
    names[onlyDebian ? 'packaging' : 'software'].push(licence[1].trim());
  }
  return names;
}

test('a licence only the packaging carries is in no expression', () => {
  assert.equal(data.entries.find((e) => e.id === 'debian:libicu72')?.license_spdx, 'MIT', 'the GPL-3 of ICU covers only debian/');
  const ids = (names) => new Set(names.flatMap((n) => spdxIds(spdxOfValue(n))));
  const wrong = [];
  for (const e of data.entries.filter((x) => x.ecosystem === 'Debian')) {
    const text = readFileSync(`/usr/share/doc/${e.name}/copyright`, 'utf8');
    if (!/^Format:/m.test(text)) continue;
    const { packaging, software } = dep5Licences(text);
    const own = ids(software);
    const used = new Set(spdxIds(e.license_spdx));
    for (const id of ids(packaging)) if (used.has(id) && !own.has(id)) wrong.push(`${e.name}: ${id}`);
  }
  assert.deepEqual(wrong, []);
});

test('every runtime comes with its licence text', () => {
  for (const e of data.entries.filter((x) => x.kind === 'runtime')) assert.ok(e.text_ids.length > 0, e.name);
  const onnx = data.entries.find((e) => e.id === 'runtime:onnxruntime');
  assert.match(data.texts[onnx.text_ids[0]], /Copyright \(c\) Microsoft Corporation[\s\S]*Permission is hereby granted, free of charge/);
});
