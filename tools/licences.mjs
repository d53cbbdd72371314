// Writes the About page's licence data from what Kavo really ships and uses:
// the app, its runtimes, the models of the compiled-in catalogue, the npm
// packages the pages ship, and the Debian packages whose libraries the given
// executables and plugins link. Run by the build; fails when something cannot
// be accounted for, so nothing slips in unlisted.
//
// node tools/licences.mjs --root <repo> --out <file.json> --version <v> --elf <file> [--elf <file> ...]
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { MODEL_LICENCES, RUNTIMES } from './licences_known.mjs';
import { commonLicencesOf, spdxOfCopyright } from './licences_spdx.mjs';

function options(argv) {
  const o = { elf: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (key === 'elf') o.elf.push(argv[i + 1]);
    else o[key] = argv[i + 1];
  }
  for (const k of ['root', 'out', 'version']) if (!o[k]) throw new Error(`--${k} is required`);
  return o;
}

const texts = {};
/** Keeps a full text once and answers its id: the first 16 hex digits of its SHA-256. */
function textId(text) {
  const id = createHash('sha256').update(text).digest('hex').slice(0, 16);
  texts[id] = text;
  return id;
}
const commonLicence = (name) => textId(readFileSync(`/usr/share/common-licenses/${name}`, 'utf8'));

function appEntry(version) {
  return {
    id: 'app:kavo',
    name: 'Kavo',
    kind: 'app',
    version,
    license_spdx: 'NOASSERTION',
    source_url: 'https://github.com/quenlark-hub/Kavo',
    text_ids: [],
  };
}

function runtimeEntries(root) {
  const sherpa = JSON.parse(readFileSync(path.join(root, 'native-deps/node_modules/sherpa-onnx-linux-x64/package.json'), 'utf8'));
  const webengine = debianPackage('libqt6webenginecore6');
  return RUNTIMES.map((r) => {
    const e = { id: `runtime:${r.id}`, name: r.name, kind: 'runtime', ...r.fields };
    if (r.id === 'qt-webengine') Object.assign(e, { version: webengine.version, text_ids: [textId(webengine.copyright)] });
    if (r.id === 'sherpa-onnx') Object.assign(e, { version: sherpa.version, license_spdx: sherpa.license, text_ids: [commonLicence('Apache-2.0')] });
    if (r.id === 'onnxruntime') e.version = `bundled with sherpa-onnx ${sherpa.version}`;
    if (r.text) e.text_ids = [textId(r.text)];
    return { version: '', text_ids: [], ...e };
  });
}

function catalogue(root) {
  const source = readFileSync(path.join(root, 'src/models/catalog_data.cpp'), 'utf8');
  const json = /R"json\(([\s\S]*?)\)json"/.exec(source);
  if (!json) throw new Error('the model catalogue was not found in src/models/catalog_data.cpp');
  return JSON.parse(json[1]).models;
}

function modelEntries(root) {
  return catalogue(root).map((m) => {
    const known = MODEL_LICENCES[m.license_id];
    if (!known) throw new Error(`no licence is recorded for the catalogue model ${m.id} (${m.license_id})`);
    const textIds = known.spdx === 'Apache-2.0' ? [commonLicence('Apache-2.0')] : [];
    return {
      id: `model:${m.id}`,
      name: known.name,
      kind: 'model',
      version: m.ollama_tag ?? path.basename(m.url ?? m.id).replace(/\.tar\.bz2$/, ''),
      license_spdx: known.spdx,
      license_url: known.license_url,
      attribution: known.attribution,
      source_url: m.url ?? known.source_url,
      text_ids: textIds,
    };
  });
}

function npmEntries(root) {
  const ui = path.join(root, 'ui');
  const lock = JSON.parse(readFileSync(path.join(ui, 'package-lock.json'), 'utf8'));
  const entries = [];
  for (const [key, pkg] of Object.entries(lock.packages)) {
    if (key === '' || pkg.dev || pkg.devOptional) continue;
    const name = key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length);
    const dir = path.join(ui, key);
    const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.\w+)?$/i.test(f));
    if (!file) throw new Error(`the npm package ${name} has no licence file in ${dir}`);
    const meta = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
    const repo = typeof meta.repository === 'string' ? meta.repository : meta.repository?.url;
    entries.push({
      id: `npm:${name}`,
      name,
      kind: 'library',
      ecosystem: 'npm',
      version: pkg.version,
      license_spdx: pkg.license ?? meta.license,
      source_url: repo ? repo.replace(/^git\+/, '').replace(/\.git$/, '') : `https://www.npmjs.com/package/${name}`,
      text_ids: [textId(readFileSync(path.join(dir, file), 'utf8'))],
    });
  }
  return entries;
}

/** Every shared library an ELF file links, directly or through others, by its path. */
export function linkedLibraries(elf) {
  const out = execFileSync('ldd', [elf], { encoding: 'utf8' });
  const libs = [];
  for (const line of out.split('\n')) {
    if (/not found/.test(line)) throw new Error(`${elf}: ${line.trim()}`);
    const m = /(?:=>\s*)?(\/\S+)\s+\(0x/.exec(line);
    if (m) libs.push(m[1]);
  }
  return libs;
}

/** The spellings of a library's path that the package database may know it by (merged /usr). */
function spellings(file) {
  const out = new Set([file, realpathSync(file)]);
  for (const p of [...out]) {
    if (p.startsWith('/usr/lib/')) out.add(p.slice(4));
    else if (p.startsWith('/lib/') || p.startsWith('/lib64/')) out.add(`/usr${p}`);
  }
  return [...out];
}

/** The owning Debian package of each file, asked of dpkg once; files no package owns are left out. */
export function owningPackages(files) {
  const asked = new Map(files.map((f) => [f, spellings(f)]));
  const all = [...new Set([...asked.values()].flat())];
  // dpkg fails when any spelling is unknown, and still prints the ones it knows.
  const out = spawnSync('dpkg', ['-S', ...all], { encoding: 'utf8', maxBuffer: 64 << 20 }).stdout;
  const owner = new Map();
  for (const line of out.split('\n')) {
    const m = /^([^:,\s]+)(?::[\w-]+)?(?:, [^:]+)?: (\/.*)$/.exec(line);
    if (m) owner.set(m[2], m[1]);
  }
  const result = new Map();
  for (const [file, names] of asked) {
    const pkg = names.map((n) => owner.get(n)).find(Boolean);
    if (pkg) result.set(file, pkg);
  }
  return result;
}

function debianPackages(names) {
  const out = execFileSync('dpkg-query', ['-W', '-f=${Package}\t${Version}\t${Homepage}\n', ...names], { encoding: 'utf8' });
  const info = new Map();
  for (const line of out.trim().split('\n')) {
    const [name, version, homepage] = line.split('\t');
    const file = `/usr/share/doc/${name}/copyright`;
    if (!existsSync(file)) throw new Error(`the Debian package ${name} has no ${file}`);
    info.set(name, { version, homepage, copyright: readFileSync(file, 'utf8') });
  }
  return info;
}
const debianPackage = (name) => debianPackages([name]).get(name);

function debianEntries(elfFiles) {
  const libs = new Set(elfFiles);
  for (const elf of elfFiles) for (const lib of linkedLibraries(elf)) libs.add(lib);
  const owners = owningPackages([...libs]);
  for (const lib of libs)
    if (!owners.has(lib) && !elfFiles.includes(lib)) throw new Error(`${lib} belongs to no Debian package`);
  const names = [...new Set(owners.values())].sort();
  const info = debianPackages(names);
  return names.map((name) => {
    const pkg = info.get(name);
    // The copyright file and the common licence texts of the software's own licences.
    const spdx = spdxOfCopyright(pkg.copyright);
    const ids = [textId(pkg.copyright)];
    for (const licence of commonLicencesOf(pkg.copyright, spdx))
      if (existsSync(`/usr/share/common-licenses/${licence}`)) ids.push(commonLicence(licence));
    return {
      id: `debian:${name}`,
      name,
      kind: 'library',
      ecosystem: 'Debian',
      version: pkg.version,
      license_spdx: spdx,
      license_url: `file:///usr/share/doc/${name}/copyright`,
      source_url: pkg.homepage || `https://packages.debian.org/bookworm/${name}`,
      text_ids: [...new Set(ids)],
    };
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const o = options(process.argv.slice(2));
  const entries = [appEntry(o.version), ...runtimeEntries(o.root), ...modelEntries(o.root), ...npmEntries(o.root), ...debianEntries(o.elf)];
  writeFileSync(o.out, JSON.stringify({ entries, texts }));
}
