import { describe, expect, it } from 'vitest';
import { HARDWARE, TIER } from './fakeApi.testing';
import type { SetupProgress } from './runners';
import { hardwareFacts, planFacts, progressPercent, progressText, setupDetails } from './text';

describe('the progress line', () => {
  const at = (over: Partial<SetupProgress>): SetupProgress => ({ label: 'Live speech model', received: 0, total: null, bytesPerSecond: null, ...over });

  it.each<[string, SetupProgress, number | null, string]>([
    ['half of a download with its rate', at({ received: 60_000_000, total: 120_000_000, bytesPerSecond: 2_500_000 }), 50,
      'Live speech model · 50% · 60 MB of 120 MB · 2.5 MB/s'],
    ['a download before its rate is known', at({ received: 500_000, total: 1_000_000 }), 50, 'Live speech model · 50% · 500 KB of 1 MB'],
    ['no total yet', at({ received: 5_000_000 }), null, 'Live speech model'],
    ['finishing', at({ label: 'Unpacking: live speech model', finishing: true }), null, 'Unpacking: live speech model…'],
    ['a step that only waits', at({ label: 'Starting Ollama' }), null, 'Starting Ollama'],
  ])('%s', (_name, progress, percent, text) => {
    expect(progressPercent(progress)).toBe(percent);
    expect(progressText(progress)).toBe(text);
  });

  it('has no percent without a progress', () => expect(progressPercent(null)).toBeNull());
});

describe('facts', () => {
  it.each<[typeof HARDWARE.gpu, string]>([
    [{ kind: 'none' }, 'No dedicated graphics card'],
    [{ kind: 'apple-silicon' }, 'Apple Silicon'],
    [{ kind: 'nvidia', vram_bytes: 8_000_000_000 }, 'NVIDIA graphics (8.0 GB)'],
  ])('the computer with %j', (gpu, graphics) => {
    expect(hardwareFacts({ ...HARDWARE, ram_bytes: 15.6 * 1024 ** 3, gpu })).toEqual([
      '16 GB memory',
      '8 processor cores',
      graphics,
      '120.0 GB free disk space',
    ]);
  });

  it('the plan adds the sizes of the three models it lists, counting an unlisted one as 0', () => {
    const models = [
      { id: 'llm-a', kind: 'llm', size_bytes: 5_000_000_000, installed: false },
      { id: 'stream-a', kind: 'stt-stream', size_bytes: 300_000_000, installed: false },
    ];
    expect(planFacts(TIER, models)).toEqual([
      'Language model: model-a:8b',
      'Speech models: live recognition and an accuracy pass',
      'About 5.3 GB to download, 6.0 GB on disk (you need at least 9.0 GB free)',
    ]);
  });
});

describe('setupDetails', () => {
  it('hides user folders in the message and names the system and tier', () => {
    expect(setupDetails('stt', 'cannot clean /home/ann/.local/share/x: busy', '0.1.1', HARDWARE, 'mid')).toBe(
      [
        'Kavo setup details',
        'step: stt',
        'error: cannot clean ~/.local/share/x: busy',
        'app version: 0.1.1',
        'system: linux x86_64, 16 GB memory',
        'model tier: mid',
      ].join('\n'),
    );
  });

  it('says unknown for what did not load', () => {
    expect(setupDetails('llm', 'x', null, null, null).split('\n').slice(3)).toEqual([
      'app version: unknown',
      'system: unknown',
      'model tier: unknown',
    ]);
  });
});
