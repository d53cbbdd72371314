// Where the user stands in first-run setup, and the pure functions over it.
// Shared by the mascot page (is setup complete?), the chat page (run it again)
// and the wizard (walk it). None of them changes its argument.
import { isRecord } from '../helpers/text';

export const SETUP_STEPS = ['welcome', 'ollama', 'llm', 'stt', 'microphone', 'summon'] as const;
export type SetupStepId = (typeof SETUP_STEPS)[number];
export type StepStatus = 'pending' | 'running' | 'error' | 'done';

export const STEP_LABELS: Record<SetupStepId, string> = {
  welcome: 'Welcome',
  ollama: 'Language engine',
  llm: 'Language model',
  stt: 'Speech models',
  microphone: 'Microphone',
  summon: 'Summon key',
};

export interface SetupState {
  version: 1;
  consent: boolean;
  steps: Record<SetupStepId, StepStatus>;
  repair: boolean;
}

const STATUSES: readonly StepStatus[] = ['pending', 'running', 'error', 'done'];

function allSteps(status: StepStatus): Record<SetupStepId, StepStatus> {
  return Object.fromEntries(SETUP_STEPS.map((s) => [s, status])) as Record<SetupStepId, StepStatus>;
}

export function freshSetupState(): SetupState {
  return { version: 1, consent: false, steps: allSteps('pending'), repair: false };
}

/** A valid state from whatever was stored; a step left "running" starts again. */
export function normalizeSetupState(value: unknown): SetupState {
  const state = freshSetupState();
  if (!isRecord(value)) return state;
  state.consent = value.consent === true;
  state.repair = value.repair === true;
  if (isRecord(value.steps) && state.consent) {
    for (const step of SETUP_STEPS) {
      const status = value.steps[step];
      if (STATUSES.includes(status as StepStatus)) state.steps[step] = status === 'running' ? 'pending' : (status as StepStatus);
    }
  }
  return state;
}

export function currentStep(state: SetupState): SetupStepId | 'done' {
  return SETUP_STEPS.find((s) => state.steps[s] !== 'done') ?? 'done';
}

export function isSetupComplete(state: SetupState): boolean {
  return currentStep(state) === 'done';
}

export function withStepStatus(state: SetupState, step: SetupStepId, status: StepStatus): SetupState {
  return { ...state, steps: { ...state.steps, [step]: status } };
}

export function withConsent(state: SetupState): SetupState {
  return { ...withStepStatus(state, 'welcome', 'done'), consent: true };
}

/** A fresh state that keeps only the user's consent; `repair` downloads the models again. */
export function restartSetup(state: SetupState, repair: boolean): SetupState {
  return { ...freshSetupState(), consent: state.consent, repair };
}

/** 1 to 6 in walk order; the done screen counts as the last step. */
export function stepNumber(step: SetupStepId | 'done'): number {
  return step === 'done' ? SETUP_STEPS.length : SETUP_STEPS.indexOf(step) + 1;
}
