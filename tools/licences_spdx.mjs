// The SPDX expression of a Debian copyright file: the licences its
// machine-readable Files paragraphs name, in SPDX spelling; NOASSERTION when
// the file is free-form.

const SPDX = {
  expat: 'MIT',
  mit: 'MIT',
  'gpl-1': 'GPL-1.0-only',
  'gpl-1+': 'GPL-1.0-or-later',
  'gpl-2': 'GPL-2.0-only',
  'gpl-2+': 'GPL-2.0-or-later',
  'gpl-3': 'GPL-3.0-only',
  'gpl-3+': 'GPL-3.0-or-later',
  'lgpl-2': 'LGPL-2.0-only',
  'lgpl-2+': 'LGPL-2.0-or-later',
  'lgpl-2.1': 'LGPL-2.1-only',
  'lgpl-2.1+': 'LGPL-2.1-or-later',
  'lgpl-3': 'LGPL-3.0-only',
  'lgpl-3+': 'LGPL-3.0-or-later',
  'bsd-2-clause': 'BSD-2-Clause',
  'bsd-3-clause': 'BSD-3-Clause',
  'bsd-4-clause': 'BSD-4-Clause',
  'apache-2': 'Apache-2.0',
  'apache-2.0': 'Apache-2.0',
  'mpl-1.1': 'MPL-1.1',
  'mpl-2.0': 'MPL-2.0',
  isc: 'ISC',
  zlib: 'Zlib',
  'cc0-1.0': 'CC0-1.0',
  x11: 'X11',
  curl: 'curl',
  openssl: 'OpenSSL',
  'bsl-1.0': 'BSL-1.0',
  'unicode-dfs-2016': 'Unicode-DFS-2016',
  ftl: 'FTL',
};

function spdxId(name) {
  const known = SPDX[name.toLowerCase()];
  if (known) return known;
  if (/^[A-Za-z0-9.-]+$/.test(name) && /^[A-Z]/.test(name) && /\d/.test(name)) return name;
  return `LicenseRef-${name.replace(/[^A-Za-z0-9.-]+/g, '-').replace(/^-|-$/g, '') || 'unknown'}`;
}

/** One `License:` value ("GPL-2+ or LGPL-3+", "GPL-2 with Font exception") as SPDX. */
function spdxOfValue(value) {
  const parts = value.trim().split(/\s+(or|and|with)\s+/i);
  const out = parts.map((p, i) => (i % 2 === 1 ? p.toUpperCase() : i > 0 && /^with$/i.test(parts[i - 1]) ? `LicenseRef-${p.replace(/[^A-Za-z0-9.-]+/g, '-')}` : spdxId(p.replace(/,$/, ''))));
  return out.length > 1 ? `(${out.join(' ')})` : out[0];
}

export function spdxOfCopyright(text) {
  if (!/^Format:\s*\S+/m.test(text)) return 'NOASSERTION';
  const found = new Set();
  for (const paragraph of text.split(/\n\s*\n/)) {
    if (!/^Files:/m.test(paragraph)) continue;
    const licence = /^License:[ \t]*(.+)$/m.exec(paragraph);
    if (licence && licence[1].trim()) found.add(spdxOfValue(licence[1]));
  }
  if (found.size === 0) return 'NOASSERTION';
  const all = [...found].sort();
  return all.length === 1 ? all[0].replace(/^\((.*)\)$/, '$1') : all.join(' AND ');
}
