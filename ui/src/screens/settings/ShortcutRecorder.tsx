// The shortcut recorder: shows the chord on a key cap and records a new one
// from the keys pressed together.
import { useEffect, useRef, useState } from 'react';
import type { Host } from '../../host';
import { chordDisplay, heldDisplay, recorderStep, type Modifier } from './chord';

const ignore = () => undefined;

export function ShortcutRecorder({ host, chord, onChord }: { host: Host; chord: string; onChord: (chord: string) => void }) {
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState<Modifier[]>([]);
  const [refusal, setRefusal] = useState<string | null>(null);
  const chosen = useRef(onChord);
  chosen.current = onChord;

  useEffect(() => {
    if (!recording) return;
    // The registered chord is let go so its keys reach this page; the native
    // side registers the stored one again when recording ends.
    void host.invoke('summon_capture_start').catch(ignore);
    const stop = () => setRecording(false);
    const onKey = (e: KeyboardEvent) => {
      // Ahead of every other listener of the page: nothing else sees these keys.
      e.preventDefault();
      e.stopImmediatePropagation();
      const step = recorderStep({
        type: e.type === 'keyup' ? 'keyup' : 'keydown',
        code: e.code,
        repeat: e.repeat,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        altKey: e.altKey,
        shiftKey: e.shiftKey,
      });
      switch (step.kind) {
        case 'cancel':
          return stop();
        case 'held':
          setHeld(step.held);
          return setRefusal(null);
        case 'release':
          return setHeld(step.held);
        case 'refuse':
          return setRefusal(step.refusal);
        case 'chord':
          chosen.current(step.chord);
          return stop();
      }
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('blur', stop);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      window.removeEventListener('blur', stop);
      setHeld([]);
      setRefusal(null);
      void host.invoke('summon_capture_end').catch(ignore);
    };
  }, [host, recording]);

  return (
    <div className="shortcut-recorder">
      <div className="settings-row">
        <span>Shortcut</span>
        <span
          className={`shortcut-keys${recording ? ' shortcut-keys--recording' : ''}`}
          aria-label="Shortcut"
          aria-live="polite"
        >
          {recording ? heldDisplay(held) : chordDisplay(chord)}
        </span>
        <button type="button" onClick={() => setRecording((r) => !r)}>
          {recording ? 'Cancel' : 'Change'}
        </button>
      </div>
      {recording && (
        <div className="settings-help">{refusal ?? 'Press the keys you want to use, together. Esc cancels.'}</div>
      )}
    </div>
  );
}
