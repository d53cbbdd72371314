// The About page's licence list: the data module's shape, the search and the
// groups it shows.

export type LicenceKind = 'app' | 'runtime' | 'model' | 'library';

export interface LicenceEntry {
  id: string;
  name: string;
  kind: LicenceKind;
  ecosystem?: string;
  version: string;
  license_spdx: string;
  license_url?: string;
  attribution?: string;
  source_url: string;
  text_ids: string[];
}

/** The default export of the licences data module. */
export interface LicenceData {
  entries: LicenceEntry[];
  /** Full licence texts by their 16-hex-digit id. */
  texts: Record<string, string>;
}

export const GROUPS: readonly { kind: LicenceKind; label: string }[] = [
  { kind: 'app', label: 'Application' },
  { kind: 'runtime', label: 'Runtimes' },
  { kind: 'model', label: 'Models' },
  { kind: 'library', label: 'Libraries' },
];

export function searchQuery(fieldText: string): string {
  return fieldText.trim().toLowerCase();
}

export function entryMatches(entry: LicenceEntry, query: string): boolean {
  if (query === '') return true;
  const haystack = [entry.name, entry.license_spdx, entry.version, entry.ecosystem ?? ''].join(' ').toLowerCase();
  return haystack.includes(query);
}

export interface LicenceGroup {
  kind: LicenceKind;
  label: string;
  entries: LicenceEntry[];
}

/** The groups with entries matching the search field's text, in the fixed group order. */
export function licenceGroups(entries: readonly LicenceEntry[], fieldText: string): LicenceGroup[] {
  const query = searchQuery(fieldText);
  return GROUPS.map((g) => ({ ...g, entries: entries.filter((e) => e.kind === g.kind && entryMatches(e, query)) })).filter(
    (g) => g.entries.length > 0,
  );
}

export function noMatchLine(fieldText: string): string {
  return `No licences match "${fieldText}".`;
}
