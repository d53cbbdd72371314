// The microphone step: one button asks for access.
import type { ReactNode } from 'react';

export function MicrophoneScreen({ running, errorBox, onAllow }: { running: boolean; errorBox: ReactNode; onAllow: () => void }) {
  return (
    <section className="setup-screen" aria-label="Microphone">
      <h3>Allow the microphone</h3>
      <p>Kavo listens only while you are recording, on this computer. Your computer will ask for permission.</p>
      {errorBox ?? (
        <div className="setup-actions">
          <button type="button" disabled={running} onClick={onAllow}>
            {running ? 'Waiting for your answer…' : 'Allow microphone'}
          </button>
        </div>
      )}
    </section>
  );
}
