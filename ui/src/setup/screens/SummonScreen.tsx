// The summon step: how the user calls Kavo, by the computer's system.
import type { ReactNode } from 'react';
import { ScreenFrame } from './ScreenFrame';

export function SummonScreen({
  os,
  running,
  errorBox,
  onRun,
  onSkip,
}: {
  os: string;
  running: boolean;
  errorBox: ReactNode;
  onRun: () => void;
  onSkip: () => void;
}) {
  const mac = os === 'macos';
  const actions = (
    <>
      {errorBox}
      <div className="setup-actions">
        <button type="button" disabled={running} onClick={onRun}>
          {mac ? (running ? 'Waiting…' : 'Turn on hold-K') : 'Continue'}
        </button>
        {mac && (
          <button type="button" className="setup-secondary" onClick={onSkip}>
            Skip and use Cmd+Shift+K instead
          </button>
        )}
      </div>
    </>
  );
  return (
    <ScreenFrame label="Summon key" actions={actions}>
      <h3>How you call Kavo</h3>
      {mac ? (
        <p>
          Hold the <kbd>K</kbd> key anywhere to summon Kavo. macOS needs your permission for this (Accessibility). If
          you prefer, use <kbd>Cmd</kbd>+<kbd>Shift</kbd>+<kbd>K</kbd> instead.
        </p>
      ) : (
        <p>
          Hold the <kbd>K</kbd> key anywhere to summon Kavo. If it does not work in some programs (for example ones
          running as administrator), or if your security software objects, use <kbd>Ctrl</kbd>+<kbd>Shift</kbd>+
          <kbd>K</kbd> instead; you can change this later in Settings.
        </p>
      )}
    </ScreenFrame>
  );
}
