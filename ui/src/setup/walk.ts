// The wizard's screen state and the walk's rules over it, as pure functions:
// which step runs next, and how each step is marked in the list.
import type { HardwareProfile, ModelListing, TierChoice, TierSelection } from './api';
import type { SetupProgress } from './runners';
import type { SetupState, SetupStepId } from './state';
import { currentStep } from './state';

export interface LoadedData {
  hardware: HardwareProfile;
  selection: TierSelection;
  models: ModelListing[];
  version: string | null;
}

export interface ShownError {
  step: SetupStepId;
  message: string;
}

export interface WizardModel {
  state: SetupState | null;
  loaded: LoadedData | null;
  loadError: string | null;
  progress: SetupProgress | null;
  error: ShownError | null;
  running: SetupStepId | null;
  /** Steps whose detect-only check was made in this opening of the wizard. */
  checked: readonly SetupStepId[];
  consentBox: boolean;
  summonDescription: string;
  autostartBox: boolean;
  finishing: boolean;
}

export function initialWizard(): WizardModel {
  return {
    state: null,
    loaded: null,
    loadError: null,
    progress: null,
    error: null,
    running: null,
    checked: [],
    consentBox: false,
    summonDescription: '',
    autostartBox: true,
    finishing: false,
  };
}

export function tierOf(model: WizardModel): TierChoice | null {
  const selection = model.loaded?.selection;
  return selection?.result === 'tier' ? selection : null;
}

export interface WalkRun {
  step: SetupStepId;
  detectOnly: boolean;
}

const RUN_BY_THEMSELVES: readonly SetupStepId[] = ['ollama', 'llm', 'stt'];

/** What the walk starts now, if anything: the download steps run by themselves, the others are only checked once. */
export function nextRun(model: WizardModel): WalkRun | null {
  const { state } = model;
  if (!state || !tierOf(model) || !state.consent || model.running !== null || model.error !== null) return null;
  const step = currentStep(state);
  if (step === 'done' || step === 'welcome') return null;
  if (RUN_BY_THEMSELVES.includes(step)) return { step, detectOnly: false };
  return model.checked.includes(step) ? null : { step, detectOnly: true };
}

export interface StepMark {
  icon: string;
  spoken: string;
}

export function stepMark(model: WizardModel, step: SetupStepId): StepMark {
  const status = model.state?.steps[step];
  if (status === 'done') return { icon: '✓', spoken: 'done' };
  if (model.running === step || status === 'running') return { icon: '…', spoken: 'in progress' };
  if (status === 'error' || model.error?.step === step) return { icon: '!', spoken: 'needs attention' };
  return { icon: '○', spoken: 'not started' };
}
