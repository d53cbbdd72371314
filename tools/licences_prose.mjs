// The SPDX expression of a free-form Debian copyright file, read from the
// licence notices it quotes. Every grant of rights in it must open a notice
// this reader knows (or belong to the packaging); the notices are then joined
// with AND, except that a GNU licence must stand alone: such files often give
// the programs and the library different ones without saying which file is
// which. Anything else is NOASSERTION.

// Where a notice begins. A text matching none of them but looking like a grant
// of rights makes the file unreadable.
const NOTICES = [
  { start: /Permission is hereby granted, free of charge, to any person obtaining a copy/, id: (s) => (/Except as contained in this notice, the names? of/.test(s) ? 'X11' : 'MIT') },
  {
    start: /Permission to use, copy, modify, distribute, and sell this software and its documentation for any purpose is hereby granted without fee/,
    id: (s) => (/shall be included in all copies or substantial portions/.test(s) ? 'MIT-open-group' : 'HPND-sell-variant'),
  },
  { start: /Permission to use, copy, modify, and distribute this software and its documentation for any purpose (?:and without fee is hereby granted|is hereby granted without fee)/, id: () => 'HPND' },
  {
    start: /Redistribution and use in source and binary forms/,
    id: (s) => (/All advertising materials mentioning/.test(s) ? 'BSD-4-Clause' : /Neither the name|may not be used to endorse/.test(s) ? 'BSD-3-Clause' : 'BSD-2-Clause'),
  },
  { start: /under the terms of the GNU (?:Lesser |Library )?General Public License/, id: gnuNotice },
];
const GRANTS = /Permission (?:to|is) |is hereby granted|under the terms of|licen[cs]ed under|distributed under|public domain|is under the/gi;

/** "under the terms of the GNU Lesser General Public License ... version 2.1 ... or any later version". */
function gnuNotice(s) {
  const m = /GNU (Lesser |Library )?General Public License[^.]*?version (\d)(?:\.(\d))?/.exec(s);
  if (!m) return null;
  const later = /^[^.]*?version \d(?:\.\d)?[^.]*?(?:or \(at your option\) any later version|or any later version)/.test(s.slice(m.index));
  return `${m[1] ? 'LGPL' : 'GPL'}-${m[2]}.${m[3] ?? '0'}-${later ? 'or-later' : 'only'}`;
}

// What introduces the packaging's own notice ("The Debian packaging is ...").
const PACKAGING = /Debian (?:packaging|specific|license|copyright)|packaging is|debian\/ directory/i;

/** The file as one line of words: comment marks, line-break hyphens and runs of space gone. */
function flatten(text) {
  return text
    .split('\n')
    .map((l) => l.replace(/^\s*(?:\/\*+|\*+\/?|#|\/\/)\s?/, ''))
    .join('\n')
    .replace(/(\w)-\n\s*(\w)/g, '$1$2')
    .replace(/\s+/g, ' ');
}

export function spdxOfProse(text) {
  const flat = flatten(text);
  const starts = [];
  for (const notice of NOTICES)
    for (const m of flat.matchAll(new RegExp(notice.start.source, 'g'))) starts.push({ at: m.index, notice });
  starts.sort((a, b) => a.at - b.at);
  const packaging = (at) => PACKAGING.test(flat.slice(Math.max(0, at - 300), at));
  // Every grant of rights opens a recognised notice or lies in its first
  // sentences, or else belongs to the packaging.
  for (const g of flat.matchAll(GRANTS)) {
    const owner = starts.findLast((s) => s.at <= g.index);
    if (!(owner && g.index - owner.at < 300) && !packaging(g.index)) return 'NOASSERTION';
  }
  const ids = new Set();
  starts.forEach((s, i) => {
    if (!packaging(s.at)) ids.add(s.notice.id(flat.slice(s.at, starts[i + 1]?.at ?? flat.length)));
  });
  const found = [...ids].sort();
  if (found.length === 0 || found.includes(null)) return 'NOASSERTION';
  if (found.length > 1 && found.some((id) => /GPL/.test(id))) return 'NOASSERTION';
  return found.join(' AND ');
}
