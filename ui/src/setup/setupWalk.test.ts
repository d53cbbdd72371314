import { describe, expect, it } from 'vitest';
import { CANCELLED, FakeSetupApi } from './fakeApi.testing';
import { SetupWalk } from './setupWalk';
import { SETUP_STEPS, currentStep, type SetupState, type StepStatus } from './state';

// Lets every pending answer of the fake and every step that follows run.
const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
};

function stored(steps: Partial<Record<string, StepStatus>>, extra: Partial<SetupState> = {}) {
  const all = Object.fromEntries(SETUP_STEPS.map((s) => [s, steps[s] ?? 'pending']));
  return { version: 1, consent: true, steps: all, repair: false, ...extra };
}

async function opened(api: FakeSetupApi) {
  const walk = new SetupWalk(api, () => 0);
  await walk.load();
  await settle();
  return walk;
}

const step = (walk: SetupWalk) => currentStep(walk.current().state!);

describe('loading', () => {
  it.each(['getState', 'hardware', 'selection', 'listModels', 'appVersion'])('a failed %s shows only the load error', async (op) => {
    const api = Object.assign(new FakeSetupApi(), { fail: { [op]: 'no app data directory: HOME is not set' } });
    const walk = await opened(api);
    expect(walk.current()).toMatchObject({ loadError: 'no app data directory: HOME is not set', loaded: null, state: null });
  });

  it('opens with the consent box as saved', async () => {
    const walk = await opened(Object.assign(new FakeSetupApi(), { stored: stored({ welcome: 'done', ollama: 'error' }) }));
    expect(walk.current().consentBox).toBe(true);
    expect((await opened(new FakeSetupApi())).current().consentBox).toBe(false);
  });

  it('an unsupported computer runs no step, even with consent', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      stored: stored({ welcome: 'done' }),
      selectionAnswer: { result: 'unsupported' as const, why: { kind: 'ram-too-low' }, reason: 'Kavo needs at least 6 GB of memory.' },
    });
    const walk = await opened(api);
    expect(walk.current().running).toBeNull();
    expect(api.saved).toEqual([]);
    expect(step(walk)).toBe('ollama');
  });
});

describe('the walk', () => {
  it('after consent sets up the engine, the language model and the speech models in one go, then waits at the microphone', async () => {
    const api = Object.assign(new FakeSetupApi(), { ollama: 'missing' as const });
    const walk = await opened(api);
    expect(step(walk)).toBe('welcome');
    walk.consent();
    expect(api.saved).toEqual([]); // Continue does nothing until the box is checked
    walk.setConsentBox(true);
    walk.consent();
    await settle();
    expect(step(walk)).toBe('microphone');
    const transitions = api.saved.map((s) => SETUP_STEPS.map((id) => s.steps[id][0]).join(''));
    expect(transitions).toEqual(['dppppp', 'drpppp', 'ddpppp', 'ddrppp', 'dddppp', 'dddrpp', 'ddddpp']);
    expect(api.calls.filter((c) => /Install|Start|Pull|download/.test(c))).toEqual([
      'ollamaInstall',
      'ollamaStart',
      'ollamaPull model-a:8b',
      'downloadModel stream-a false',
      'downloadModel final-a false',
    ]);
    expect(api.calls.filter((c) => c === 'micStatus')).toHaveLength(1);
  });

  it('the microphone step checks once per opening and completes with one press', async () => {
    const api = Object.assign(new FakeSetupApi(), { stored: stored({ welcome: 'done', ollama: 'done', llm: 'done', stt: 'done' }) });
    const walk = await opened(api);
    expect(step(walk)).toBe('microphone');
    expect(walk.current().checked).toEqual(['microphone']);
    expect(api.saved).toEqual([]);
    await walk.runStep('microphone', false);
    await settle();
    expect(step(walk)).toBe('summon');
    const callsBefore = api.calls.length;
    await walk.runStep('summon', false);
    await settle();
    expect(step(walk)).toBe('done');
    expect(api.calls.slice(callsBefore).filter((c) => c !== 'saveState' && c !== 'summonDescription')).toEqual([]);
    expect(api.calls.filter((c) => c === 'saveState').length).toBeGreaterThanOrEqual(4);
    expect(walk.current().summonDescription).toBe('Hold the K key');
  });

  it('a microphone step that was checked as authorized is done without a press', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      micStatusAnswer: 'authorized' as const,
      stored: stored({ welcome: 'done', ollama: 'done', llm: 'done', stt: 'done' }),
    });
    const walk = await opened(api);
    expect(step(walk)).toBe('summon');
    expect(walk.current().checked).toEqual(['microphone', 'summon']);
  });

  it('a failed detect-only check is ignored', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      fail: { micStatus: 'no microphone' },
      stored: stored({ welcome: 'done', ollama: 'done', llm: 'done', stt: 'done' }),
    });
    const walk = await opened(api);
    expect(walk.current()).toMatchObject({ error: null, running: null });
    expect(walk.current().state!.steps.microphone).toBe('pending');
  });

  it('repair downloads the models again though they are installed; the engine is only checked', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      hasModel: true,
      stored: stored({ welcome: 'done' }, { repair: true }),
    });
    api.models = api.models.map((m) => ({ ...m, installed: true }));
    const walk = await opened(api);
    expect(step(walk)).toBe('microphone');
    expect(api.calls.filter((c) => /Install|Start|Pull|download/.test(c))).toEqual([
      'ollamaPull model-a:8b',
      'downloadModel stream-a true',
      'downloadModel final-a true',
    ]);
  });

  it('a failed save is ignored: the walk goes on from memory', async () => {
    const api = Object.assign(new FakeSetupApi(), { fail: { saveState: 'cannot write setup state: disk full' } });
    const walk = await opened(api);
    walk.setConsentBox(true);
    walk.consent();
    await settle();
    expect(step(walk)).toBe('microphone');
    expect(walk.current().error).toBeNull();
  });
});

describe('failures, retries and cancelling', () => {
  it('a failed step shows its message, saves "error", and nothing moves until Try again', async () => {
    const api: FakeSetupApi = Object.assign(new FakeSetupApi(), {
      stored: stored({ welcome: 'done', ollama: 'done' }),
      fail: { ollamaPull: 'pull model manifest: connection refused' },
    });
    const walk = await opened(api);
    expect(walk.current().error).toEqual({ step: 'llm', message: 'pull model manifest: connection refused' });
    expect(api.saved.at(-1)!.steps.llm).toBe('error');
    const pulls = () => api.calls.filter((c) => c.startsWith('ollamaPull')).length;
    expect(pulls()).toBe(1);
    await settle();
    expect(pulls()).toBe(1);
    api.fail = {};
    walk.tryAgain();
    await settle();
    expect(pulls()).toBe(2);
    expect(walk.current().error).toBeNull();
    expect(step(walk)).toBe('microphone');
  });

  it.each([
    ['llm', { welcome: 'done', ollama: 'done' }, 'ollamaPull', ['ollamaCancelPull model-a:8b']],
    ['stt', { welcome: 'done', ollama: 'done', llm: 'done' }, 'downloadModel', ['cancelDownload stream-a', 'cancelDownload final-a']],
  ] as const)('Cancel during %s ends the step in error with the failure message', async (id, steps, op, cancels) => {
    const api = Object.assign(new FakeSetupApi(), { stored: stored(steps), hold: new Set([op]) });
    const walk = await opened(api);
    expect(walk.current().running).toBe(id);
    expect(api.isHeld(op)).toBe(true);
    walk.cancel();
    await settle();
    expect(api.calls.filter((c) => c.startsWith('cancel') || c.startsWith('ollamaCancel'))).toEqual(cancels);
    expect(walk.current()).toMatchObject({ running: null, progress: null, error: { step: id, message: CANCELLED } });
    expect(api.saved.at(-1)!.steps[id]).toBe('error');
  });

  // The step is left in error first, so its check can be held from the Try again on.
  it.each([
    ['llm', { welcome: 'done', ollama: 'done' }, 'ollamaHas', 'ollamaPull'],
    ['stt', { welcome: 'done', ollama: 'done', llm: 'done' }, 'listModels', 'downloadModel'],
  ] as const)('Cancel while %s still checks ends it in error before anything downloads; Try again runs it', async (id, steps, check, op) => {
    const api = Object.assign(new FakeSetupApi(), { stored: stored(steps), fail: { [op]: 'offline' } });
    const walk = await opened(api);
    expect(walk.current().error).toEqual({ step: id, message: 'offline' });
    api.fail = {};
    api.hold.add(check);
    const started = () => api.calls.filter((c) => c.startsWith(op)).length;
    walk.tryAgain();
    await settle();
    expect(api.isHeld(check)).toBe(true);
    walk.cancel();
    api.hold.clear();
    api.release(check);
    await settle();
    expect(walk.current()).toMatchObject({ running: null, progress: null, error: { step: id, message: CANCELLED } });
    expect(api.saved.at(-1)!.steps[id]).toBe('error');
    expect(started()).toBe(1);
    walk.tryAgain();
    await settle();
    expect(walk.current().error).toBeNull();
    expect(step(walk)).toBe('microphone');
  });

  it('runs one step at a time', async () => {
    const api = Object.assign(new FakeSetupApi(), { stored: stored({ welcome: 'done', ollama: 'done' }), hold: new Set(['ollamaPull']) });
    const walk = await opened(api);
    expect(walk.current().running).toBe('llm');
    const before = [...api.calls];
    await walk.runStep('microphone', false);
    await walk.runStep('stt', false);
    expect(api.calls).toEqual(before);
    api.release('ollamaPull');
    await settle();
    expect(step(walk)).toBe('microphone');
  });

  it('shows progress only while its step runs', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      stored: stored({ welcome: 'done', ollama: 'done' }),
      hold: new Set(['ollamaPull']),
      pullEvents: [{ status: 'pulling abc', completed: 10, total: 100 }],
    });
    const walk = await opened(api);
    expect(walk.current().progress).toMatchObject({ label: 'Downloading the language model', received: 10, total: 100 });
    api.release('ollamaPull');
    await settle();
    expect(walk.current().progress).toBeNull();
  });
});

describe('the end', () => {
  const allDone = stored(Object.fromEntries(SETUP_STEPS.map((s) => [s, 'done'])));

  it.each([true, false])('Start using sets login start to %s, finishes once, then registers the listener', async (box) => {
    const api = Object.assign(new FakeSetupApi(), { stored: allDone });
    const walk = await opened(api);
    let finished = 0;
    walk.setAutostartBox(box);
    await Promise.all([walk.finish(() => finished++), walk.finish(() => finished++)]);
    expect(api.calls.filter((c) => c.startsWith('setAutostart') || c === 'registerListener')).toEqual([
      `setAutostart ${box}`,
      'registerListener',
    ]);
    expect(finished).toBe(1);
  });

  it('a failed login switch still finishes', async () => {
    const api = Object.assign(new FakeSetupApi(), { stored: allDone, fail: { setAutostart: 'no autostart folder' } });
    const walk = await opened(api);
    let finished = false;
    await walk.finish(() => (finished = true));
    expect(finished).toBe(true);
  });

  it('skipping to the chord saves the summon step done and clears the error', async () => {
    const api = Object.assign(new FakeSetupApi(), {
      hardwareProfile: { ...new FakeSetupApi().hardwareProfile, os: 'macos' },
      permissions: { accessibility: false, input_monitoring: false },
      grantOnRequest: false,
      stored: stored({ welcome: 'done', ollama: 'done', llm: 'done', stt: 'done', microphone: 'done' }),
    });
    const walk = await opened(api);
    await walk.runStep('summon', false);
    expect(walk.current().error?.step).toBe('summon');
    await walk.skipWithChord();
    await settle();
    expect(walk.current().error).toBeNull();
    expect(step(walk)).toBe('done');
    expect(api.calls).toContain('useChordFallback');
  });

  it('a closed wizard ignores late answers', async () => {
    const api = Object.assign(new FakeSetupApi(), { stored: stored({ welcome: 'done', ollama: 'done' }), hold: new Set(['ollamaPull']) });
    const walk = await opened(api);
    walk.close();
    api.release('ollamaPull');
    await settle();
    expect(walk.current().running).toBe('llm');
    expect(api.calls.filter((c) => c.startsWith('downloadModel'))).toEqual([]);
  });
});
