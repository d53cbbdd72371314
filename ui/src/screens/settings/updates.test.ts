import { describe, expect, test } from 'vitest';
import { availableDetail, busy, downloadingLine, progressPercent, readyLine, resultLine, type Available } from './updates';

const available = (over: Partial<Available> = {}): Available => ({
  status: 'available',
  current: '0.1.1',
  latest: '0.2.0',
  notes: 'Faster.',
  page_url: 'https://github.com/quenlarkworks/kavo/releases/tag/v0.2.0',
  installable: true,
  reason: null,
  size_bytes: 48_200_000,
  ...over,
});

describe('the updates panel', () => {
  test.each([
    [{ status: 'no-release', current: '0.1.1' } as const, 'No update has been published yet, so you have the newest Kavo.'],
    [{ status: 'up-to-date', current: '0.1.1', latest: '0.1.1' } as const, 'You have the newest version (0.1.1).'],
    [available(), null],
  ])('result line %#', (check, line) => {
    expect(resultLine(check)).toBe(line);
  });

  test.each([
    [available(), ' (you have 0.1.1; download 48 MB).'],
    [available({ size_bytes: null }), ' (you have 0.1.1).'],
    [available({ size_bytes: 0 }), ' (you have 0.1.1).'],
  ])('available detail %#', (check, line) => {
    expect(availableDetail(check)).toBe(line);
  });

  test.each([
    [null, 'Downloading the update…'],
    [{ received: 10, total: null }, 'Downloading the update…'],
    [{ received: 10, total: 0 }, 'Downloading the update…'],
    [{ received: 0, total: 200 }, 'Downloading Kavo 0.2.0 · 0%'],
    [{ received: 99, total: 200 }, 'Downloading Kavo 0.2.0 · 50%'],
    [{ received: 200, total: 200 }, 'Downloading Kavo 0.2.0 · 100%'],
  ])('progress %j', (progress, line) => {
    expect(downloadingLine(available(), progressPercent(progress))).toBe(line);
  });

  test('ready line and busy states', () => {
    expect(readyLine(available())).toBe('Kavo 0.2.0 is downloaded and checked. Installing closes Kavo while the installer runs.');
    expect([busy({ kind: 'checking' }), busy({ kind: 'downloading', check: available() }), busy({ kind: 'idle' })]).toEqual([
      true,
      true,
      false,
    ]);
  });
});
