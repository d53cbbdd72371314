// The microphone step: one button asks for access.
import type { ReactNode } from 'react';
import { ScreenFrame } from './ScreenFrame';

export function MicrophoneScreen({ running, errorBox, onAllow }: { running: boolean; errorBox: ReactNode; onAllow: () => void }) {
  const actions = errorBox ?? (
    <div className="setup-actions">
      <button type="button" disabled={running} onClick={onAllow}>
        {running ? 'Waiting for your answer…' : 'Allow microphone'}
      </button>
    </div>
  );
  return (
    <ScreenFrame label="Microphone" actions={actions}>
      <h3>Allow the microphone</h3>
      <p>Kavo listens only while you are recording, on this computer. Your computer will ask for permission.</p>
    </ScreenFrame>
  );
}
