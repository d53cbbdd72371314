import { describe, expect, it } from 'vitest';
import type { DownloadUpdate, MicAnswer } from './api';
import { FakeSetupApi, HARDWARE, TIER } from './fakeApi.testing';
import {
  ACCESSIBILITY_MISSING,
  downloadReporter,
  MIC_NO_ANSWER,
  MIC_TURNED_OFF,
  OLLAMA_DID_NOT_START,
  pullStatusLabel,
  runnerFor,
  type SetupProgress,
  type StepContext,
} from './runners';
import type { SetupStepId } from './state';

function context(api: FakeSetupApi, over: Partial<StepContext> = {}) {
  const reports: (SetupProgress | null)[] = [];
  let clock = 0;
  const ctx: StepContext = {
    api,
    tier: TIER,
    hardware: HARDWARE,
    repair: false,
    report: (p) => reports.push(p),
    now: () => (clock += 500),
    stopIfCancelled: () => undefined,
    ...over,
  };
  return { ctx, reports };
}

const runner = (step: SetupStepId) => runnerFor(step)!;

describe('downloadReporter', () => {
  it.each<[DownloadUpdate, Partial<SetupProgress>]>([
    [{ received: 10, total: 100, phase: null }, { label: 'Live speech model', received: 10, total: 100 }],
    [{ received: 10, total: null, phase: null }, { label: 'Live speech model', total: null }],
    [{ received: 100, total: 100, phase: null }, { label: 'Finishing up: live speech model', total: null, finishing: true }],
    [{ received: 0, total: null, phase: 'unpacking' }, { label: 'Unpacking: live speech model', finishing: true }],
    [{ received: 0, total: null, phase: 'verifying' }, { label: 'Checking it is genuine: live speech model', finishing: true }],
    [{ received: 0, total: null, phase: 'installing' }, { label: 'Installing: live speech model', finishing: true }],
    [{ received: 0, total: null, phase: 'tidying' }, { label: 'Finishing up: live speech model', finishing: true }],
  ])('%j is shown as %j', (update, shown) => {
    const { ctx, reports } = context(new FakeSetupApi());
    downloadReporter(ctx, 'Live speech model')(update);
    expect(reports[0]).toMatchObject({ bytesPerSecond: null, ...shown });
  });

  it('measures the rate of a transfer', () => {
    const { ctx, reports } = context(new FakeSetupApi());
    const report = downloadReporter(ctx, 'Accuracy model');
    report({ received: 0, total: 10_000_000, phase: null });
    report({ received: 1_000_000, total: 10_000_000, phase: null });
    expect(reports[1]?.bytesPerSecond).toBe(2_000_000);
  });
});

describe('pullStatusLabel', () => {
  it.each([
    ['pulling manifest', 'Contacting the model library'],
    ['pulling 6e4c38e1172f', 'Downloading the language model'],
    ['verifying sha256 digest', 'Checking it is genuine'],
    ['writing manifest', 'Finishing up'],
    ['success', 'Done'],
    ['removing any unused layers', 'Removing any unused layers'],
    ['', ''],
  ])('%j reads %j', (status, label) => expect(pullStatusLabel(status)).toBe(label));
});

describe('the engine step', () => {
  it.each<[string, 'missing' | 'installed' | 'running', boolean, string[], string | null]>([
    ['installs, starts and checks a missing engine', 'missing', true,
      ['ollamaStatus', 'ollamaInstall', 'ollamaStatus', 'ollamaStart', 'ollamaStatus'], null],
    ['starts an installed engine', 'installed', true, ['ollamaStatus', 'ollamaStart', 'ollamaStatus'], null],
    ['only checks a running engine', 'running', true, ['ollamaStatus'], null],
    ['fails when the engine still does not run', 'missing', false,
      ['ollamaStatus', 'ollamaInstall', 'ollamaStatus', 'ollamaStart', 'ollamaStatus'], OLLAMA_DID_NOT_START],
  ])('%s', async (_name, state, startWorks, calls, failure) => {
    const api = Object.assign(new FakeSetupApi(), { ollama: state, startWorks });
    const { ctx, reports } = context(api);
    const run = runner('ollama').run(ctx);
    if (failure) await expect(run).rejects.toThrow(failure);
    else await run;
    expect(api.calls).toEqual(calls);
    expect(api.listenerCount()).toBe(0);
    if (state === 'missing') expect(reports[0]).toMatchObject({ label: 'Downloading Ollama', received: 50, total: 100 });
    if (state !== 'running') expect(reports.at(-1)).toEqual({ label: 'Starting Ollama', received: 0, total: null, bytesPerSecond: null });
  });

  it('stops listening to the installer when the install fails', async () => {
    const api = Object.assign(new FakeSetupApi(), { ollama: 'missing' as const, fail: { ollamaInstall: 'Installing Ollama failed: disk full' } });
    await expect(runner('ollama').run(context(api).ctx)).rejects.toThrow('Installing Ollama failed: disk full');
    expect(api.listenerCount()).toBe(0);
  });

  it('is done when the engine answers', async () => {
    for (const [state, done] of [['running', true], ['installed', false], ['missing', false]] as const) {
      expect(await runner('ollama').detect(context(Object.assign(new FakeSetupApi(), { ollama: state })).ctx)).toBe(done);
    }
  });
});

describe('the language model step', () => {
  it.each<[string, boolean, 'running' | 'missing', boolean, boolean]>([
    ['present and running', false, 'running', true, true],
    ['not pulled yet', false, 'running', false, false],
    ['engine not running', false, 'missing', true, false],
    ['repair', true, 'running', true, false],
  ])('detect: %s', async (_name, repair, ollama, hasModel, done) => {
    const api = Object.assign(new FakeSetupApi(), { ollama, hasModel });
    expect(await runner('llm').detect(context(api, { repair }).ctx)).toBe(done);
  });

  it('starts the engine if needed, then pulls with progress and stops listening', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      ollama: 'installed' as const,
      pullEvents: [
        { status: 'pulling manifest' },
        { status: 'pulling abc', completed: 500, total: 1000 },
        { status: 'success' },
      ],
    });
    const { ctx, reports } = context(api);
    await runner('llm').run(ctx);
    expect(api.calls).toEqual(['ollamaStatus', 'ollamaStatus', 'ollamaStart', 'ollamaStatus', 'ollamaPull model-a:8b']);
    expect(reports.slice(1)).toEqual([
      { label: 'Contacting the model library', received: 0, total: null, bytesPerSecond: null, finishing: true },
      { label: 'Downloading the language model', received: 500, total: 1000, bytesPerSecond: null, finishing: false },
      { label: 'Done', received: 0, total: null, bytesPerSecond: null, finishing: true },
    ]);
    expect(api.listenerCount()).toBe(0);
  });

  it('stops listening when the pull fails', async () => {
    const api = Object.assign(new FakeSetupApi(), { fail: { ollamaPull: 'pull model manifest: file does not exist' } });
    await expect(runner('llm').run(context(api).ctx)).rejects.toThrow('pull model manifest: file does not exist');
    expect(api.listenerCount()).toBe(0);
  });
});

describe('the speech models step', () => {
  const installed = (api: FakeSetupApi, ids: string[]) =>
    (api.models = api.models.map((m) => ({ ...m, installed: ids.includes(m.id) })));

  it.each<[string, string[], boolean, boolean, string[]]>([
    ['both installed: done by detection, no download', ['stream-a', 'final-a'], false, true, []],
    ['one missing: downloads only that one', ['stream-a'], false, false, ['downloadModel final-a false']],
    ['none installed: live model first', [], false, false, ['downloadModel stream-a false', 'downloadModel final-a false']],
    ['repair: downloads both again with force', ['stream-a', 'final-a'], true, false,
      ['downloadModel stream-a true', 'downloadModel final-a true']],
  ])('%s', async (_name, ids, repair, detected, downloads) => {
    const api = new FakeSetupApi();
    installed(api, ids);
    const { ctx } = context(api, { repair });
    expect(await runner('stt').detect(ctx)).toBe(detected);
    if (!detected) await runner('stt').run(ctx);
    expect(api.calls.filter((c) => c.startsWith('downloadModel'))).toEqual(downloads);
  });

  it('labels each model and stops listening when a download fails', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      downloadEvents: { 'stream-a': [{ received: 1, total: 4, phase: null }] },
      fail: { downloadModel: 'The download was cancelled.' },
    });
    const { ctx, reports } = context(api);
    await expect(runner('stt').run(ctx)).rejects.toThrow('The download was cancelled.');
    expect(reports[0]).toMatchObject({ label: 'Live speech model', received: 1, total: 4 });
    expect(api.calls.filter((c) => c.startsWith('downloadModel'))).toEqual(['downloadModel stream-a false']);
    expect(api.listenerCount()).toBe(0);
  });

  it('a Cancel that came while the live model downloaded starts no accuracy model download', async () => {
    const api = new FakeSetupApi();
    const { ctx } = context(api, {
      stopIfCancelled: () => {
        if (api.calls.some((c) => c.startsWith('downloadModel'))) throw new Error('The download was cancelled.');
      },
    });
    await expect(runner('stt').run(ctx)).rejects.toThrow('The download was cancelled.');
    expect(api.calls.filter((c) => c.startsWith('downloadModel'))).toEqual(['downloadModel stream-a false']);
  });
});

describe('the microphone step', () => {
  it.each<[MicAnswer, string | null]>([
    ['unknown', null],
    ['authorized', null],
    ['denied', MIC_TURNED_OFF],
    ['restricted', MIC_TURNED_OFF],
    ['not-determined', MIC_NO_ANSWER],
  ])('the answer %s', async (mic, failure) => {
    const run = runner('microphone').run(context(Object.assign(new FakeSetupApi(), { mic })).ctx);
    if (failure) await expect(run).rejects.toThrow(failure);
    else await run;
  });

  it.each<[MicAnswer, boolean]>([
    ['authorized', true],
    ['unknown', false],
    ['not-determined', false],
  ])('detect with status %s is %s', async (micStatusAnswer, done) => {
    expect(await runner('microphone').detect(context(Object.assign(new FakeSetupApi(), { micStatusAnswer })).ctx)).toBe(done);
  });
});

describe('the summon step', () => {
  it('only explains the gesture outside macOS', async () => {
    const api = new FakeSetupApi();
    const { ctx } = context(api);
    expect(await runner('summon').detect(ctx)).toBe(false);
    await runner('summon').run(ctx);
    expect(api.calls).toEqual([]);
  });

  const mac = { ...HARDWARE, os: 'macos' };
  it.each<[string, boolean, boolean, string[], string | null]>([
    ['granted already', true, true, ['hotkeyStatus', 'useHoldK'], null],
    ['granted on request', false, true, ['hotkeyStatus', 'hotkeyRequest', 'hotkeyStatus', 'useHoldK'], null],
    ['still missing', false, false, ['hotkeyStatus', 'hotkeyRequest', 'hotkeyStatus'], ACCESSIBILITY_MISSING],
  ])('macOS, permission %s', async (_name, granted, grantOnRequest, calls, failure) => {
    const api = Object.assign(new FakeSetupApi(), {
      permissions: { accessibility: granted, input_monitoring: granted },
      grantOnRequest,
    });
    const run = runner('summon').run(context(api, { hardware: mac }).ctx);
    if (failure) await expect(run).rejects.toThrow(failure);
    else await run;
    expect(api.calls).toEqual(calls);
  });
});
