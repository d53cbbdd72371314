// The wizard's real backend: the native setup, model, engine and settings
// commands through the host.
import { isRecord } from '../helpers/text';
import type { Host } from '../host';
import type { EventName, Events } from '../protocol';
import { chordDisplay } from '../screens/settings/chord';
import type { DownloadUpdate, SetupApi } from './api';

export type SetupHost = Pick<Host, 'invoke' | 'listen' | 'version' | 'autostart'>;

/** Listens to a host event; the answer stops listening, also when called before the listener is up. */
function subscribe<K extends EventName>(h: SetupHost, event: K, cb: (payload: Events[K]) => void): () => void {
  let stopped = false;
  const off = h.listen(event, (e) => {
    if (!stopped) cb(e.payload);
  });
  return () => {
    stopped = true;
    void off.then((f) => f(), () => undefined);
  };
}

async function setSummonMode(h: SetupHost, mode: 'chord' | 'longpress-k'): Promise<void> {
  const settings = await h.invoke('get_settings');
  const summon = isRecord(settings.summon) ? settings.summon : {};
  await h.invoke('set_settings', { settings: { ...settings, summon: { ...summon, mode } } });
}

export function hostSetupApi(h: SetupHost): SetupApi {
  return {
    mock: false,
    getState: () => h.invoke('get_setup_state'),
    saveState: (state) => h.invoke('save_setup_state', { state }),
    hardware: () => h.invoke('get_hardware_profile'),
    selection: () => h.invoke('select_model_tier'),
    listModels: () => h.invoke('list_models'),
    ollamaStatus: () => h.invoke('ollama_status'),
    ollamaInstall: () => h.invoke('ollama_install', { consent: true }).then(() => undefined),
    ollamaStart: () => h.invoke('ollama_start').then(() => undefined),
    ollamaHas: (tag) => h.invoke('ollama_has', { tag }),
    ollamaPull: (tag) => h.invoke('ollama_pull', { tag }),
    ollamaCancelPull: (tag) => h.invoke('ollama_cancel_pull', { tag }),
    onPullProgress: (listener) => subscribe(h, 'ollama:pull', (p) => isRecord(p) && listener(p)),
    downloadModel: (id, force) => h.invoke('download_model', { id, force }),
    cancelDownload: (id) => h.invoke('cancel_download', { id }),
    onDownloadProgress: (id, listener) =>
      subscribe(h, 'download:progress', (p) => {
        if (!isRecord(p) || p.id !== id) return;
        const update: DownloadUpdate = {
          received: typeof p.received === 'number' ? p.received : 0,
          total: typeof p.total === 'number' ? p.total : null,
          phase: typeof p.phase === 'string' ? p.phase : null,
        };
        listener(update);
      }),
    micStatus: () => h.invoke('mic_permission_status'),
    micRequest: () => h.invoke('mic_request_permission'),
    hotkeyStatus: () => h.invoke('hotkey_permission_status'),
    hotkeyRequest: () => h.invoke('hotkey_request_permission').then(() => undefined),
    useChordFallback: () => setSummonMode(h, 'chord'),
    useHoldK: () => setSummonMode(h, 'longpress-k'),
    summonDescription: async () => {
      const settings = await h.invoke('get_settings');
      const summon: Record<string, unknown> = isRecord(settings) && isRecord(settings.summon) ? settings.summon : {};
      return summon.mode === 'chord' && typeof summon.chord === 'string' ? chordDisplay(summon.chord) : 'Hold the K key';
    },
    setAutostart: (on) => (on ? h.autostart.enable() : h.autostart.disable()),
    registerListener: () => h.invoke('summon_listener_ensure'),
    appVersion: () => h.version(),
  };
}
