// The real backend's mapping onto host commands and events, the simulated
// backend walked end to end, and the restart of a stored setup.
import { describe, expect, it } from 'vitest';
import type { HostEvent } from '../host';
import type { DownloadUpdate } from './api';
import { FakeSetupApi } from './fakeApi.testing';
import { hostSetupApi, type SetupHost } from './hostApi';
import { MockSetupApi } from './mockApi';
import { saveRestartedSetup } from './rerun';
import { SetupWalk } from './setupWalk';
import { currentStep, SETUP_STEPS } from './state';

function fakeHost(answers: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const listeners = new Map<string, Set<(e: HostEvent<unknown>) => void>>();
  const host = {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      return answers[command] ?? null;
    },
    listen: async <T,>(event: string, cb: (e: HostEvent<T>) => void) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(cb as (e: HostEvent<unknown>) => void);
      return () => void set.delete(cb as (e: HostEvent<unknown>) => void);
    },
    version: async () => '0.1.1',
    autostart: {
      enable: async () => void calls.push(['autostart', { on: true }]),
      disable: async () => void calls.push(['autostart', { on: false }]),
      isEnabled: async () => false,
    },
  } as unknown as SetupHost;
  const fire = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb({ event, payload }));
  return { host, calls, fire, count: (event: string) => listeners.get(event)?.size ?? 0 };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('the real backend', () => {
  it.each<[string, (api: ReturnType<typeof hostSetupApi>) => Promise<unknown>, string, Record<string, unknown>]>([
    ['getState', (a) => a.getState(), 'get_setup_state', {}],
    ['saveState', (a) => a.saveState({ version: 1, consent: true, steps: {} as never, repair: false }), 'save_setup_state',
      { state: { version: 1, consent: true, steps: {}, repair: false } }],
    ['hardware', (a) => a.hardware(), 'get_hardware_profile', {}],
    ['selection', (a) => a.selection(), 'select_model_tier', {}],
    ['listModels', (a) => a.listModels(), 'list_models', {}],
    ['ollamaStatus', (a) => a.ollamaStatus(), 'ollama_status', {}],
    ['ollamaInstall', (a) => a.ollamaInstall(), 'ollama_install', { consent: true }],
    ['ollamaStart', (a) => a.ollamaStart(), 'ollama_start', {}],
    ['ollamaHas', (a) => a.ollamaHas('m:1b'), 'ollama_has', { tag: 'm:1b' }],
    ['ollamaPull', (a) => a.ollamaPull('m:1b'), 'ollama_pull', { tag: 'm:1b' }],
    ['ollamaCancelPull', (a) => a.ollamaCancelPull('m:1b'), 'ollama_cancel_pull', { tag: 'm:1b' }],
    ['downloadModel', (a) => a.downloadModel('stream', true), 'download_model', { id: 'stream', force: true }],
    ['cancelDownload', (a) => a.cancelDownload('stream'), 'cancel_download', { id: 'stream' }],
    ['micStatus', (a) => a.micStatus(), 'mic_permission_status', {}],
    ['micRequest', (a) => a.micRequest(), 'mic_request_permission', {}],
    ['hotkeyStatus', (a) => a.hotkeyStatus(), 'hotkey_permission_status', {}],
    ['hotkeyRequest', (a) => a.hotkeyRequest(), 'hotkey_request_permission', {}],
    ['registerListener', (a) => a.registerListener(), 'summon_listener_ensure', {}],
  ])('%s calls %s', async (_name, call, command, args) => {
    const { host, calls } = fakeHost();
    await call(hostSetupApi(host));
    expect(calls).toEqual([[command, args]]);
  });

  it.each([
    ['chord', (a: ReturnType<typeof hostSetupApi>) => a.useChordFallback()],
    ['longpress-k', (a: ReturnType<typeof hostSetupApi>) => a.useHoldK()],
  ] as const)('switches the summon mode to %s, keeping the other settings', async (mode, call) => {
    const settings = { summon: { mode: 'x', threshold_ms: 400, chord: 'Ctrl+Shift+K' }, finalPass: { enabled: true } };
    const { host, calls } = fakeHost({ get_settings: settings });
    await call(hostSetupApi(host));
    expect(calls[1]).toEqual(['set_settings', { settings: { ...settings, summon: { ...settings.summon, mode } } }]);
  });

  it.each([
    [{ summon: { mode: 'chord', chord: 'Ctrl+Alt+K' } }, 'Ctrl+Alt+K'],
    [{ summon: { mode: 'chord', chord: 'CommandOrControl+Shift+KeyJ' } }, 'Ctrl+Shift+J'],
    [{ summon: { mode: 'longpress-k', chord: 'Ctrl+Alt+K' } }, 'Hold the K key'],
    [{}, 'Hold the K key'],
  ])('describes the summon of %j as %j', async (settings, text) => {
    expect(await hostSetupApi(fakeHost({ get_settings: settings }).host).summonDescription()).toBe(text);
  });

  it('switches login start and reads the version through the host', async () => {
    const { host, calls } = fakeHost();
    const api = hostSetupApi(host);
    await api.setAutostart(true);
    await api.setAutostart(false);
    expect(calls).toEqual([['autostart', { on: true }], ['autostart', { on: false }]]);
    expect(await api.appVersion()).toBe('0.1.1');
  });

  it('passes on the progress of one download only, with a missing phase as null', async () => {
    const { host, fire, count } = fakeHost();
    const seen: DownloadUpdate[] = [];
    const stop = hostSetupApi(host).onDownloadProgress('stream', (u) => seen.push(u));
    await tick();
    fire('download:progress', { id: 'other', received: 1, total: 2 });
    fire('download:progress', { id: 'stream', received: 5, total: 10 });
    fire('download:progress', { id: 'stream', received: 0, total: null, phase: 'unpacking' });
    expect(seen).toEqual([
      { received: 5, total: 10, phase: null },
      { received: 0, total: null, phase: 'unpacking' },
    ]);
    stop();
    await tick();
    expect(count('download:progress')).toBe(0);
  });

  it('stops listening even when stopped before the listener is up', async () => {
    const { host, fire, count } = fakeHost();
    const seen: unknown[] = [];
    hostSetupApi(host).onPullProgress((p) => seen.push(p))();
    await tick();
    fire('ollama:pull', { status: 'pulling manifest' });
    expect(seen).toEqual([]);
    expect(count('ollama:pull')).toBe(0);
  });
});

describe('the simulated backend', () => {
  /** Waits until the walk stands at `step` with nothing running. */
  const reach = async (walk: SetupWalk, step: string) => {
    const there = () => currentStep(walk.current().state!) === step && walk.current().running === null;
    for (let i = 0; i < 2000 && !there(); i++) await new Promise((r) => setTimeout(r, 1));
    return currentStep(walk.current().state!);
  };

  it('walks to the end in memory, on macOS by default', async () => {
    const api = new MockSetupApi({ delayMs: 0 });
    const walk = new SetupWalk(api);
    await walk.load();
    expect(walk.current().loaded).toMatchObject({ version: '0.1.0-mock', hardware: { os: 'macos', gpu: { kind: 'apple-silicon' } } });
    walk.setConsentBox(true);
    walk.consent();
    expect(await reach(walk, 'microphone')).toBe('microphone');
    expect(await api.ollamaStatus()).toEqual({ state: 'running', version: '0.0.0-mock' });
    await walk.runStep('microphone', false);
    expect(await reach(walk, 'summon')).toBe('summon');
    await walk.runStep('summon', false);
    expect(await reach(walk, 'done')).toBe('done');
    expect(await api.getState()).toMatchObject({ consent: true, steps: Object.fromEntries(SETUP_STEPS.map((s) => [s, 'done'])) });
    expect(await api.summonDescription()).toBe('Hold the K key');
    await api.useChordFallback();
    expect(await api.summonDescription()).toBe('Cmd+Shift+K');
    const linux = new MockSetupApi({ delayMs: 0, system: 'linux' });
    await linux.useChordFallback();
    expect(await linux.summonDescription()).toBe('Ctrl+Shift+K');
  });

  // Cancel pressed the moment the step starts, while it still checks what is installed.
  it.each(['llm', 'stt'])('a Cancel while the %s step checks ends it with the cancellation sentence', async (id) => {
    const api = new MockSetupApi({ delayMs: 1 });
    const walk = new SetupWalk(api);
    await walk.load();
    let pressed = false;
    walk.subscribe((m) => {
      if (m.running === id && !pressed) {
        pressed = true;
        walk.cancel();
      }
    });
    walk.setConsentBox(true);
    walk.consent();
    const ended = () => walk.current().error !== null || currentStep(walk.current().state!) === 'microphone';
    for (let i = 0; i < 2000 && !ended(); i++) await new Promise((r) => setTimeout(r, 1));
    expect(walk.current().error).toEqual({ step: id, message: 'The download was cancelled.' });
    expect(currentStep(walk.current().state!)).toBe(id);
    expect((await api.listModels()).filter((m) => m.installed)).toEqual([]);
    expect(await api.ollamaHas('mock-model:8b')).toBe(id !== 'llm');
    walk.tryAgain();
    expect(await reach(walk, 'microphone')).toBe('microphone');
  });

  it('fails the named operation once', async () => {
    const api = new MockSetupApi({ delayMs: 0, failOnce: 'downloadModel' });
    await expect(api.downloadModel('stt-stream-mock', false)).rejects.toThrow(
      'Simulated network failure while doing downloadModel. (Mock setup.)',
    );
    await api.downloadModel('stt-stream-mock', false);
    expect((await api.listModels()).find((m) => m.id === 'stt-stream-mock')?.installed).toBe(true);
  });

  it('a cancelled download fails with the cancellation sentence', async () => {
    const api = new MockSetupApi({ delayMs: 1 });
    const download = api.downloadModel('stt-final-mock', false);
    await api.cancelDownload('stt-final-mock');
    await expect(download).rejects.toThrow('The download was cancelled.');
  });

  // As the host does: a cancel ends the pull at whatever point it has reached
  // until the pull is over, and one sent while nothing runs is dropped.
  it.each(['pulling manifest', 'pulling 6e4c38e1172f', 'verifying sha256 digest', 'writing manifest', 'success'])(
    'a cancel at "%s" fails the pull with the cancellation sentence',
    async (point) => {
      const api = new MockSetupApi({ delayMs: 1 });
      let sent = false;
      api.onPullProgress(({ status }) => {
        if (status === point && !sent) void api.ollamaCancelPull('mock-model:8b').then(() => (sent = true));
      });
      await expect(api.ollamaPull('mock-model:8b')).rejects.toThrow('The download was cancelled.');
      expect(sent).toBe(true);
      expect(await api.ollamaHas('mock-model:8b')).toBe(false);
    },
  );

  it.each([
    ['pull', (a: MockSetupApi) => a.ollamaCancelPull('mock-model:8b'), (a: MockSetupApi) => a.ollamaPull('mock-model:8b')],
    ['download', (a: MockSetupApi) => a.cancelDownload('stt-final-mock'), (a: MockSetupApi) => a.downloadModel('stt-final-mock', false)],
  ] as const)('a cancel sent before the %s starts is dropped', async (_name, cancel, start) => {
    const api = new MockSetupApi({ delayMs: 1 });
    await cancel(api);
    await start(api);
  });
});

describe('saveRestartedSetup', () => {
  it.each([
    [{ consent: true, steps: { welcome: 'done' } }, true, true],
    [{ consent: true, steps: { welcome: 'done' } }, false, true],
    [null, true, false],
  ])('from %j with repair %s', async (storedState, repair, consent) => {
    const api = Object.assign(new FakeSetupApi(), { stored: storedState });
    await saveRestartedSetup(api, repair);
    expect(api.saved).toEqual([
      { version: 1, consent, repair, steps: Object.fromEntries(SETUP_STEPS.map((s) => [s, 'pending'])) },
    ]);
  });

  it('a failed read starts from a fresh state and a failed save is ignored', async () => {
    const api = Object.assign(new FakeSetupApi(), { fail: { getState: 'x', saveState: 'y' } });
    await saveRestartedSetup(api, true);
    expect(api.saved[0]).toMatchObject({ consent: false, repair: true });
  });
});
