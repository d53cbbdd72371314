// The first-run wizard in the chat window: the step list and the current step's screen.
import { useEffect, useState } from 'react';
import { hideUserFolders } from '../helpers/format';
import type { SetupApi } from './api';
import { ErrorBox } from './ErrorBox';
import { DoneScreen } from './screens/DoneScreen';
import { EngineScreen } from './screens/EngineScreen';
import { MicrophoneScreen } from './screens/MicrophoneScreen';
import { SummonScreen } from './screens/SummonScreen';
import { WelcomeScreen } from './screens/WelcomeScreen';
import { SetupWalk } from './setupWalk';
import { SETUP_STEPS, STEP_LABELS, currentStep, stepNumber } from './state';
import { setupDetails } from './text';
import { stepMark, tierOf, type WizardModel } from './walk';

export interface SetupWizardProps {
  api: SetupApi | null;
  onFinished: () => void;
  onOpenAbout?: () => void;
  clock?: () => number;
}

/** One walk per opening of the wizard (and per backend), loaded afresh. */
function useSetupWalk(api: SetupApi | null, clock: () => number): [SetupWalk | null, WizardModel | null] {
  const [walk, setWalk] = useState<SetupWalk | null>(null);
  const [model, setModel] = useState<WizardModel | null>(null);
  useEffect(() => {
    if (!api) return;
    const w = new SetupWalk(api, clock);
    setWalk(w);
    setModel(w.current());
    const off = w.subscribe(setModel);
    void w.load();
    return () => {
      off();
      w.close();
    };
  }, [api, clock]);
  return [walk, model];
}

function StepList({ model }: { model: WizardModel }) {
  const current = model.state ? currentStep(model.state) : 'welcome';
  return (
    <ol className="setup-steps" aria-label="Steps">
      {SETUP_STEPS.map((step) => {
        const mark = stepMark(model, step);
        const here = step === current;
        return (
          <li key={step} className={here ? 'setup-step setup-step-current' : 'setup-step'} aria-current={here ? 'step' : undefined}>
            <span className="setup-mark" role="img" aria-label={mark.spoken}>
              {mark.icon}
            </span>
            {STEP_LABELS[step]}
          </li>
        );
      })}
    </ol>
  );
}

export function SetupWizard({ api, onFinished, onOpenAbout, clock = Date.now }: SetupWizardProps) {
  const [walk, model] = useSetupWalk(api, clock);
  if (!api || !walk || !model || (!model.loaded && !model.loadError)) return <div className="setup">Loading…</div>;
  if (model.loadError !== null || !model.loaded || !model.state) {
    return (
      <div className="setup" role="alert">
        <h2>Set up Kavo</h2>
        <p>Kavo could not read your computer's details: {hideUserFolders(model.loadError ?? '')}</p>
      </div>
    );
  }
  const { loaded, state } = model;
  const step = currentStep(state);
  const running = model.running === step;
  const error = model.error?.step === step ? model.error : null;
  const errorBox = error && (
    <ErrorBox
      message={error.message}
      offlineHint={step === 'ollama' || step === 'llm' || step === 'stt'}
      details={() => setupDetails(error.step, error.message, loaded.version, loaded.hardware, tierOf(model)?.id ?? null)}
      onTryAgain={() => walk.tryAgain()}
    />
  );

  let screen;
  if (step === 'welcome') {
    screen = (
      <WelcomeScreen
        loaded={loaded}
        consentBox={model.consentBox}
        onConsentBox={(c) => walk.setConsentBox(c)}
        onContinue={() => walk.consent()}
        onOpenAbout={onOpenAbout}
      />
    );
  } else if (step === 'ollama' || step === 'llm' || step === 'stt') {
    screen = (
      <EngineScreen step={step} running={running} progress={model.progress} errorBox={errorBox} onCancel={() => walk.cancel()} />
    );
  } else if (step === 'microphone') {
    screen = <MicrophoneScreen running={running} errorBox={errorBox} onAllow={() => void walk.runStep('microphone', false)} />;
  } else if (step === 'summon') {
    screen = (
      <SummonScreen
        os={loaded.hardware.os}
        running={running}
        errorBox={errorBox}
        onRun={() => void walk.runStep('summon', false)}
        onSkip={() => void walk.skipWithChord()}
      />
    );
  } else {
    screen = (
      <DoneScreen
        description={model.summonDescription}
        autostartBox={model.autostartBox}
        finishing={model.finishing}
        onAutostartBox={(c) => walk.setAutostartBox(c)}
        onStart={() => void walk.finish(onFinished)}
        onOpenAbout={onOpenAbout}
      />
    );
  }

  return (
    <div className="setup" data-testid="setup-wizard">
      {api.mock && <p className="setup-mock">Simulated setup (development): nothing is downloaded or installed.</p>}
      <header className="setup-header">
        <h2>Set up Kavo</h2>
        <span className="setup-count">Step {stepNumber(step)} of 6</span>
      </header>
      <StepList model={model} />
      {screen}
    </div>
  );
}
