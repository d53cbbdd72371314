// Checks an SPDX licence expression against SPDX's own lists (Debian's
// node-spdx-license-ids and node-spdx-exceptions): current ids, LicenseRefs,
// WITH only before a listed exception, brackets balanced. Answers the ids used,
// or throws saying what is wrong.
import { readFileSync } from 'node:fs';

const LICENCES = new Set(JSON.parse(readFileSync('/usr/share/nodejs/spdx-license-ids/index.json', 'utf8')));
const EXCEPTIONS = new Set(JSON.parse(readFileSync('/usr/share/nodejs/spdx-exceptions/index.json', 'utf8')));

export function spdxIds(expression) {
  if (expression === 'NOASSERTION') return [];
  const tokens = expression.split(/\s+|(?=[()])|(?<=[()])/).filter(Boolean);
  const ids = [];
  let at = 0;
  const fail = (what) => {
    throw new Error(`${what} at token ${at} of "${expression}"`);
  };
  const licence = () => {
    const t = tokens[at++];
    if (t === '(') {
      disjunction();
      if (tokens[at++] !== ')') fail('unclosed bracket');
      return;
    }
    if (!(LICENCES.has(t) || /^LicenseRef-[A-Za-z0-9.-]+$/.test(t))) fail(`"${t}" is no SPDX licence id`);
    ids.push(t);
    if (tokens[at] === 'WITH') {
      at++;
      if (!EXCEPTIONS.has(tokens[at])) fail(`"${tokens[at]}" is no SPDX exception id`);
      at++;
    }
  };
  const conjunction = () => {
    licence();
    while (tokens[at] === 'AND') at++, licence();
  };
  const disjunction = () => {
    conjunction();
    while (tokens[at] === 'OR') at++, conjunction();
  };
  disjunction();
  if (at !== tokens.length) fail('trailing text');
  return ids;
}
