// The screens of the steps that install by themselves: the engine, the language
// model and the speech models.
import type { ReactNode } from 'react';
import type { SetupProgress } from '../runners';
import { SetupProgressBar } from '../SetupProgressBar';
import { STEP_LABELS } from '../state';
import { ScreenFrame } from './ScreenFrame';

export type EngineStep = 'ollama' | 'llm' | 'stt';

const TEXTS: Record<EngineStep, [string, string]> = {
  ollama: [
    'Setting up the language engine',
    'Kavo uses Ollama to run the language model on your computer. It is installed if it is missing, then started.',
  ],
  llm: [
    'Downloading the language model',
    'This is the biggest download. You can close Kavo and come back; it continues where it stopped.',
  ],
  stt: ['Downloading the speech models', 'One model listens while you speak, another polishes the text afterwards.'],
};

export function EngineScreen({
  step,
  running,
  progress,
  errorBox,
  onCancel,
}: {
  step: EngineStep;
  running: boolean;
  progress: SetupProgress | null;
  errorBox: ReactNode;
  onCancel: () => void;
}) {
  const [heading, text] = TEXTS[step];
  const actions = errorBox ?? (
    <>
      <SetupProgressBar progress={running ? progress : null} />
      {running && step !== 'ollama' && (
        <div className="setup-actions">
          <button type="button" className="setup-secondary" onClick={onCancel}>
            Cancel
          </button>
        </div>
      )}
    </>
  );
  return (
    <ScreenFrame label={STEP_LABELS[step]} actions={actions}>
      <h3>{heading}</h3>
      <p>{text}</p>
    </ScreenFrame>
  );
}
