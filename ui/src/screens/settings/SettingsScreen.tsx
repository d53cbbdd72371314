// The settings view of the chat page: edits a local copy of the settings and
// sends it whole with one Save; autostart switches at once.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import type { Host } from '../../host';
import { failureText } from '../../helpers/format';
import {
  animationsOn,
  chosenOption,
  formReducer,
  fromChoice,
  INITIAL_FORM,
  llmChoices,
  microphoneChoices,
  microphoneMissing,
  THRESHOLD,
  withAnimations,
  withChord,
  withDevice,
  withFinalPass,
  withMode,
  withModel,
  withThreshold,
  type LlmOption,
  type Microphone,
  type Settings,
} from './form';
import { HoldTimeTester } from './HoldTimeTester';
import { MyWords } from './MyWords';
import { ShortcutRecorder } from './ShortcutRecorder';
import { UpdatesPanel } from './UpdatesPanel';

const ignore = () => undefined;

export interface SettingsScreenProps {
  host: Host;
  onBack: () => void;
  onAbout: () => void;
  /** Runs setup again; with `repair` the models are downloaded again. */
  onSetupRerun: (repair: boolean) => void;
}

export function SettingsScreen({ host, onBack, onAbout, onSetupRerun }: SettingsScreenProps) {
  const [form, dispatch] = useReducer(formReducer, INITIAL_FORM);
  const [microphones, setMicrophones] = useState<Microphone[]>([]);
  const [options, setOptions] = useState<LlmOption[]>([]);
  const [present, setPresent] = useState<boolean | null>(null);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    const keep =
      <T,>(set: (v: T) => void) =>
      (v: T) =>
        live.current && set(v);
    host.invoke('get_settings').then(
      keep((settings) => dispatch({ type: 'loaded', settings })),
      keep((e: unknown) => dispatch({ type: 'load-failed', message: failureText(e) })),
    );
    host.invoke('audio_list_devices').then(keep(setMicrophones), ignore);
    host.invoke('llm_options_list').then(keep(setOptions), ignore);
    host.autostart.isEnabled().then(keep(setAutostart), ignore);
    host.version().then(keep(setVersion), ignore);
    return () => {
      live.current = false;
    };
  }, [host]);

  const settings = form.settings;
  const chosen = settings ? chosenOption(options, settings.llm.model_id) : null;
  const chosenTag = chosen?.tag ?? null;
  useEffect(() => {
    setPresent(null);
    if (chosenTag === null) return;
    let current = true;
    host.invoke('ollama_has', { tag: chosenTag }).then((has) => current && setPresent(has), ignore);
    return () => {
      current = false;
    };
  }, [host, chosenTag]);

  const edit = useCallback((change: (s: Settings) => Settings) => dispatch({ type: 'edit', change }), []);
  const onChord = useCallback((chord: string) => edit((s) => withChord(s, chord)), [edit]);
  const fail = (e: unknown) => live.current && dispatch({ type: 'failed', message: failureText(e) });

  const save = () => {
    if (!settings) return;
    dispatch({ type: 'save-started' });
    host.invoke('set_settings', { settings }).then((stored) => live.current && dispatch({ type: 'saved', settings: stored }), fail);
  };

  const readAutostart = () =>
    host.autostart.isEnabled().then(
      (on) => live.current && setAutostart(on),
      () => live.current && setAutostart(null),
    );
  const switchAutostart = (on: boolean) =>
    (on ? host.autostart.enable() : host.autostart.disable()).then(readAutostart, (e: unknown) => {
      fail(e);
      return readAutostart();
    });

  const reset = async () => {
    dispatch({ type: 'reset-started' });
    try {
      const defaults = await host.invoke('reset_everything');
      await host.autostart.disable().catch(ignore);
      await readAutostart();
      if (live.current) dispatch({ type: 'reset-done', settings: defaults });
    } catch (e) {
      fail(e);
    }
  };

  if (!settings) {
    return (
      <section className="settings" aria-label="Settings">
        <Header onBack={onBack} />
        {form.loadError ? (
          <div className="settings-error" role="alert">
            {form.loadError}
          </div>
        ) : (
          <div className="settings-help">Loading…</div>
        )}
      </section>
    );
  }

  const { summon } = settings;
  return (
    <section className="settings" aria-label="Settings">
      <Header onBack={onBack} />

      <fieldset className="settings-group">
        <legend>Summon Kavo with</legend>
        <label className="settings-row">
          <input type="radio" name="summon-mode" checked={summon.mode === 'longpress-k'} onChange={() => edit((s) => withMode(s, 'longpress-k'))} />
          Hold the K key
        </label>
        <label className="settings-row">
          <input type="radio" name="summon-mode" checked={summon.mode === 'chord'} onChange={() => edit((s) => withMode(s, 'chord'))} />
          A keyboard shortcut
        </label>
        {summon.mode === 'longpress-k' ? (
          <>
            <div className="settings-row">
              <span>Hold time: {summon.threshold_ms} ms</span>
              <input
                type="range"
                aria-label="Hold time in milliseconds"
                min={THRESHOLD.min}
                max={THRESHOLD.max}
                step={THRESHOLD.step}
                value={summon.threshold_ms}
                onChange={(e) => {
                  const ms = Number(e.target.value);
                  edit((s) => withThreshold(s, ms));
                }}
              />
            </div>
            <HoldTimeTester thresholdMs={summon.threshold_ms} />
          </>
        ) : (
          <ShortcutRecorder host={host} chord={summon.chord} onChord={onChord} />
        )}
      </fieldset>

      <fieldset className="settings-group">
        <legend>Microphone</legend>
        <label className="settings-row">
          Record from
          <select
            aria-label="Microphone"
            value={settings.microphone.device ?? ''}
            onChange={(e) => {
              const device = fromChoice(e.target.value);
              edit((s) => withDevice(s, device));
            }}
          >
            {microphoneChoices(microphones, settings.microphone.device).map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        {microphoneMissing(microphones, settings.microphone.device) && (
          <div className="settings-help">That microphone is not connected, so the system default is used.</div>
        )}
      </fieldset>

      <fieldset className="settings-group">
        <legend>Language model</legend>
        <label className="settings-row">
          Write prompts with
          <select
            aria-label="Language model"
            value={settings.llm.model_id ?? ''}
            onChange={(e) => {
              const id = fromChoice(e.target.value);
              edit((s) => withModel(s, id));
            }}
          >
            {llmChoices(options).map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        {chosen && !chosen.tested && <div className="settings-help">This model has not been tested with Kavo yet.</div>}
        {chosen?.warning && (
          <div className="settings-help" role="alert">
            {chosen.warning}
          </div>
        )}
        {chosen && present === false && (
          <div className="settings-row">
            <span>This model is not downloaded yet.</span>
            <button type="button" onClick={() => onSetupRerun(false)}>
              Download it
            </button>
          </div>
        )}
      </fieldset>

      <fieldset className="settings-group">
        <legend>General</legend>
        <label className="settings-row">
          <input type="checkbox" checked={settings.finalPass.enabled} onChange={(e) => {
            const on = e.target.checked;
            edit((s) => withFinalPass(s, on));
          }} />
          Polish the transcript after recording (more accurate, a few seconds slower)
        </label>
        {autostart !== null && (
          <label className="settings-row">
            <input type="checkbox" checked={autostart} onChange={(e) => void switchAutostart(e.target.checked)} />
            Start Kavo when I log in
          </label>
        )}
        <label className="settings-row">
          <input type="checkbox" checked={animationsOn(settings)} onChange={(e) => {
            const on = e.target.checked;
            edit((s) => withAnimations(s, on));
          }} />
          Animate the mascot
        </label>
      </fieldset>

      {form.error && (
        <div className="settings-error" role="alert">
          {form.error}
        </div>
      )}
      {form.saved && (
        <div className="settings-help" role="status">
          Saved.
        </div>
      )}
      <button type="button" className="settings-save" onClick={save}>
        Save
      </button>

      <MyWords host={host} reload={form.wordsReload} />

      <fieldset className="settings-group">
        <legend>Setup and about</legend>
        <div className="settings-row">
          <button type="button" onClick={() => onSetupRerun(false)}>
            Re-run setup
          </button>
          <button type="button" title="Downloads the models again" onClick={() => onSetupRerun(true)}>
            Repair models
          </button>
          <button type="button" onClick={onAbout}>
            About and licences
          </button>
        </div>
      </fieldset>

      <UpdatesPanel host={host} version={version} />

      <fieldset className="settings-group">
        <legend>Reset</legend>
        {form.confirmingReset ? (
          <div role="alertdialog" aria-label="Confirm reset">
            <div className="settings-help">
              Reset all settings and delete your words and your token savings history? Downloaded models are kept.
            </div>
            <div className="settings-row">
              <button type="button" onClick={() => void reset()}>
                Yes, reset everything
              </button>
              <button type="button" onClick={() => dispatch({ type: 'reset-cancelled' })}>
                Cancel
              </button>
            </div>
          </div>
        ) : (
          <button type="button" onClick={() => dispatch({ type: 'reset-asked' })}>
            Reset everything
          </button>
        )}
      </fieldset>
    </section>
  );
}

function Header({ onBack }: { onBack: () => void }) {
  return (
    <div className="about-header">
      <button type="button" className="about-back" aria-label="Back to chat" onClick={onBack}>
        ←
      </button>
      <span className="about-title">Settings</span>
    </div>
  );
}
