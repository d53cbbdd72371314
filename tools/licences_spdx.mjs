// The SPDX expression of a Debian copyright file. Machine-readable files give
// the licences of their Files paragraphs, leaving out those that cover only
// the packaging (debian/*), with Debian's short names in SPDX spelling; a name
// SPDX does not know becomes a LicenseRef. Free-form files go to the prose
// reader.
import { readFileSync } from 'node:fs';

import { spdxOfProse } from './licences_prose.mjs';

// SPDX's own lists, from Debian's node-spdx-license-ids and node-spdx-exceptions.
const LICENCE_IDS = JSON.parse(readFileSync('/usr/share/nodejs/spdx-license-ids/index.json', 'utf8'));
const EXCEPTION_IDS = JSON.parse(readFileSync('/usr/share/nodejs/spdx-exceptions/index.json', 'utf8'));
const byLowerCase = new Map(LICENCE_IDS.map((id) => [id.toLowerCase(), id]));

// Debian's names that SPDX spells otherwise, lower-cased.
const DEBIAN_NAMES = {
  expat: 'MIT',
  'mit-1': 'MIT', // Debian's name for the MIT text with "fur-nished" hyphenated
  bsd2: 'BSD-2-Clause',
  'bsd-2': 'BSD-2-Clause',
  bsd3: 'BSD-3-Clause',
  'bsd-3': 'BSD-3-Clause',
  'bsd-4': 'BSD-4-Clause',
  cc0: 'CC0-1.0',
  'apache-2': 'Apache-2.0',
  'boost-1.0': 'BSL-1.0',
  'gpl-2-or-3': 'GPL-2.0-only OR GPL-3.0-only',
  'apache-2-llvm-exceptions': 'Apache-2.0 WITH LLVM-exception',
};

/** Debian's GNU names ("GPL-2+", "LGPL-2.1", "GFDL-NIV-1.3+") as SPDX ids. */
function gnuName(name) {
  const m = /^(A?GPL|LGPL|GFDL)(-NIV)?-(\d)(?:\.(\d))?(\+)?$/i.exec(name);
  if (!m) return null;
  const [, family, niv, major, minor, later] = m;
  const id = `${family.toUpperCase()}-${major}.${minor ?? '0'}${niv ? '-no-invariants' : ''}${later ? '-or-later' : '-only'}`;
  return LICENCE_IDS.includes(id) ? id : null;
}

const licenceRef = (name) => `LicenseRef-${name.replace(/\+$/, '-or-later').replace(/[^A-Za-z0-9.]+/g, '-').replace(/^-+|-+$/g, '') || 'unknown'}`;

/** One licence name as SPDX: an id, an expression for a Debian alias, or a LicenseRef. */
export function spdxOfName(name) {
  const n = name.trim().replace(/[,.;]+$/, '');
  return DEBIAN_NAMES[n.toLowerCase()] ?? gnuName(n) ?? byLowerCase.get(n.toLowerCase()) ?? licenceRef(n);
}

/** "Autoconf exception" after a GPL version, as SPDX's exception id; null when SPDX has none. */
function exceptionId(name, base) {
  const key = name.toLowerCase().replace(/[\s-]*exception$/, '').replace(/\s+/g, '-');
  const gpl3 = /GPL-3/.test(base);
  const known = {
    autoconf: gpl3 ? 'Autoconf-exception-3.0' : 'Autoconf-exception-2.0',
    libtool: 'Libtool-exception',
    bison: 'Bison-exception-2.2',
    font: 'Font-exception-2.0',
    'qt-1.0': 'Qt-GPL-exception-1.0',
    llvm: 'LLVM-exception',
    'linux-syscall-note': 'Linux-syscall-note',
    classpath: 'Classpath-exception-2.0',
    'gcc-3.1': 'GCC-exception-3.1',
  }[key];
  return known ?? EXCEPTION_IDS.find((id) => id.toLowerCase() === `${key}-exception` || id.toLowerCase() === key) ?? null;
}

const compound = (expr) => / (OR|AND) /.test(expr);
const group = (expr) => (compound(expr) ? `(${expr})` : expr);

/** "GPL-2+ with Font exception": WITH an SPDX exception, or one LicenseRef for the whole phrase. */
function spdxOfTerm(term) {
  const m = /^(.+?)\s+with\s+(.+)$/i.exec(term.trim());
  if (!m) return spdxOfName(term);
  const base = spdxOfName(m[1]);
  const exception = exceptionId(m[2], base);
  return exception && !compound(base) && !base.startsWith('LicenseRef-') ? `${base} WITH ${exception}` : licenceRef(term.trim());
}

/**
 * One `License:` value as SPDX. Debian's "and" binds tighter than "or" as in
 * SPDX, except after a comma (", and"), which binds loosest.
 */
export function spdxOfValue(value) {
  const clauses = value.trim().split(/,\s*and\s+/i).map((clause) => {
    const parts = clause.split(/\s+(or|and)\s+/i);
    if (parts.length === 1) return spdxOfTerm(clause.replace(/,$/, ''));
    const out = parts.map((p, i) => (i % 2 === 1 ? p.toUpperCase() : group(spdxOfTerm(p.replace(/,$/, '')))));
    return out.join(' ');
  });
  return clauses.length > 1 ? clauses.map(group).join(' AND ') : clauses[0];
}

/** A paragraph's fields; continuation lines join their field's value. */
function fields(paragraph) {
  const out = {};
  let key = null;
  for (const line of paragraph.split('\n')) {
    const m = /^([A-Za-z][\w-]*):[ \t]*(.*)$/.exec(line);
    if (m) out[(key = m[1].toLowerCase())] = m[2];
    else if (key && /^\s/.test(line)) out[key] += `\n${line}`;
  }
  return out;
}

/** True when every pattern of a Files field names the packaging folder. */
const packagingOnly = (files) => files.trim().split(/\s+/).every((p) => /^(\.\/)?debian(\/|$)/.test(p));

/**
 * The machine-readable Files paragraphs that cover the software itself, each
 * with its licence's SPDX expression and the full text of its licence (the
 * paragraph's own or the stand-alone License paragraph of that name).
 */
function dep5Paragraphs(text) {
  const paragraphs = text.split(/\n[ \t]*\n/).map(fields);
  const standalone = new Map(paragraphs.filter((p) => p.license && !p.files && !p.format).map((p) => [p.license.split('\n')[0].trim(), p.license]));
  return paragraphs
    .filter((p) => p.files && p.license && !packagingOnly(p.files))
    .map((p) => {
      const name = p.license.split('\n')[0].trim();
      return { spdx: name ? spdxOfValue(name) : null, licence: `${p.license}\n${standalone.get(name) ?? ''}` };
    })
    .filter((p) => p.spdx);
}

const machineReadable = (text) => /^Format:\s*\S+/m.test(text);

export function spdxOfCopyright(text) {
  if (!machineReadable(text)) return spdxOfProse(text);
  const found = [...new Set(dep5Paragraphs(text).map((p) => p.spdx))].sort();
  if (found.length === 0) return 'NOASSERTION';
  return found.length === 1 ? found[0] : found.map(group).join(' AND ');
}

// The SPDX ids whose full text Debian keeps in /usr/share/common-licenses.
const COMMON_LICENCES = [
  [/^GPL-1\.0-/, 'GPL-1'],
  [/^GPL-2\.0-/, 'GPL-2'],
  [/^GPL-3\.0-/, 'GPL-3'],
  [/^LGPL-2\.0-/, 'LGPL-2'],
  [/^LGPL-2\.1-/, 'LGPL-2.1'],
  [/^LGPL-3\.0-/, 'LGPL-3'],
  [/^GFDL-1\.2-/, 'GFDL-1.2'],
  [/^GFDL-1\.3-/, 'GFDL-1.3'],
  [/^(Apache-2\.0|MPL-1\.1|MPL-2\.0|CC0-1\.0)$/, null],
];

/**
 * The names under /usr/share/common-licenses of the licences a copyright file
 * gives the software itself: those its expression names and those the
 * paragraphs covering the software point to.
 */
export function commonLicencesOf(text, expression) {
  const names = new Set();
  for (const id of expression.split(/[\s()]+/))
    for (const [pattern, name] of COMMON_LICENCES) if (pattern.test(id)) names.add(name ?? id);
  const own = machineReadable(text) ? dep5Paragraphs(text).map((p) => p.licence).join('\n') : text;
  for (const m of own.matchAll(/\/usr\/share\/common-licenses\/([\w.+-]+)/g)) names.add(m[1].replace(/\.+$/, ''));
  return [...names];
}
