import { describe, expect, it } from 'vitest';
import { failureText, formatRate, formatSize, hideUserFolders, percentOf } from './format';
import { RateMeter } from './rateMeter';

describe('formatSize and formatRate', () => {
  it.each([
    [0, '0 KB'],
    [-5000, '0 KB'],
    [499, '0 KB'],
    [999_999, '1000 KB'],
    [1_000_000, '1 MB'],
    [999_499_999, '999 MB'],
    [1_500_000_000, '1.5 GB'],
  ])('formatSize(%d) is %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it.each([
    [2_000_000, '2.0 MB/s'],
    [1_250_000, '1.3 MB/s'],
    [0, '0.0 MB/s'],
  ])('formatRate(%d) is %s', (rate, text) => expect(formatRate(rate)).toBe(text));
});

describe('percentOf', () => {
  it.each([
    [5, 0, null],
    [5, undefined, null],
    [5, null, null],
    [5, -1, null],
    [1, 3, 33],
    [2, 3, 67],
    [12, 10, 100],
    [-3, 10, 0],
  ])('percentOf(%s, %s) is %s', (received, total, pct) => expect(percentOf(received, total)).toBe(pct));
});

describe('RateMeter', () => {
  it('needs samples spanning 250 ms', () => {
    const meter = new RateMeter();
    expect(meter.add(0, 0)).toBeNull();
    expect(meter.add(200, 100)).toBeNull();
  });

  it('answers bytes per second over the window', () => {
    const meter = new RateMeter();
    meter.add(0, 0);
    const rate = meter.add(1000, 2_000_000);
    expect(rate).toBe(2_000_000);
    expect(formatRate(rate ?? 0)).toBe('2.0 MB/s');
  });

  it('drops samples older than the window and refuses a negative rate', () => {
    const meter = new RateMeter(1000);
    meter.add(0, 0);
    meter.add(500, 1000);
    expect(meter.add(1500, 3000)).toBe(2000); // the sample at 0 is gone
    expect(meter.add(1800, 0)).toBeNull();
    meter.reset();
    expect(meter.add(5000, 10)).toBeNull();
  });
});

describe('hideUserFolders', () => {
  it.each([
    ['C:\\Users\\Ann Lee\\AppData\\Local', '~\\AppData\\Local'],
    ['see "C:\\Users\\bob" now', 'see "~" now'],
    ['/home/alice/.local/share', '~/.local/share'],
    ["'/Users/bob/x' and /home/carol", "'~/x' and ~"],
    ['/opt/homebrew/home', '/opt/homebrew/home'],
  ])('%s', (input, output) => expect(hideUserFolders(input)).toBe(output));
});

describe('failureText', () => {
  it.each([
    ['plain sentence', 'plain sentence'],
    [new Error('boom'), 'boom'],
    [{ message: 'record' }, 'Something went wrong.'],
    [null, 'Something went wrong.'],
  ])('%s', (rejection, text) => expect(failureText(rejection)).toBe(text));
});
