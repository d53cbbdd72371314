import { describe, expect, test } from 'vitest';
import { licenceGroups, noMatchLine, type LicenceEntry } from './licences';

const entry = (id: string, kind: LicenceEntry['kind'], name: string, spdx: string, extra: Partial<LicenceEntry> = {}): LicenceEntry => ({
  id,
  kind,
  name,
  version: '1.0',
  license_spdx: spdx,
  source_url: `https://example.org/${id}`,
  text_ids: [],
  ...extra,
});

const entries = [
  entry('kavo', 'app', 'Kavo', 'LicenseRef-Kavo', { version: '0.1.1' }),
  entry('web', 'runtime', 'Qt WebEngine', 'LGPL-3.0-only'),
  entry('whisper', 'model', 'Whisper tiny.en', 'MIT'),
  entry('react', 'library', 'react', 'MIT', { ecosystem: 'npm', version: '19.2.3' }),
  entry('libx11', 'library', 'libx11-6', 'NOASSERTION', { ecosystem: 'Debian', version: '2:1.8.4-2' }),
  entry('smith', 'library', 'libsmith', 'GPL-2.0-or-later', { ecosystem: 'Debian' }),
];

const shape = (fieldText: string) => licenceGroups(entries, fieldText).map((g) => [g.label, g.entries.map((e) => e.id)]);

describe('searching the licences', () => {
  test.each([
    ['', [['Application', ['kavo']], ['Runtimes', ['web']], ['Models', ['whisper']], ['Libraries', ['react', 'libx11', 'smith']]]],
    ['mit', [['Models', ['whisper']], ['Libraries', ['react', 'smith']]]],
    ['  MIT ', [['Models', ['whisper']], ['Libraries', ['react', 'smith']]]],
    ['debian', [['Libraries', ['libx11', 'smith']]]],
    ['19.2', [['Libraries', ['react']]]],
    ['mit 19.2', [['Libraries', ['react']]]],
    ['nothing like it', []],
  ])('%j', (fieldText, groups) => {
    expect(shape(fieldText)).toEqual(groups);
  });

  test('the no-match line quotes the text as typed', () => {
    expect(noMatchLine(' zzz')).toBe('No licences match " zzz".');
  });
});
