import { describe, expect, it } from 'vitest';
import {
  currentStep,
  freshSetupState,
  isSetupComplete,
  normalizeSetupState,
  restartSetup,
  SETUP_STEPS,
  stepNumber,
  withConsent,
  withStepStatus,
  type SetupState,
  type StepStatus,
} from './state';

const steps = (over: Record<string, unknown> = {}, base: StepStatus = 'done') => ({
  ...Object.fromEntries(SETUP_STEPS.map((s) => [s, base])),
  ...over,
});
const pending = steps({}, 'pending');

describe('normalizeSetupState', () => {
  it.each<[string, unknown, Partial<SetupState>]>([
    ['null', null, { consent: false, steps: pending as SetupState['steps'] }],
    ['a string', 'done', { consent: false }],
    ['an array', [], { consent: false }],
    ['consent false with every step done', { consent: false, steps: steps() }, { steps: pending as SetupState['steps'] }],
    ['consent that is not exactly true', { consent: 'yes', steps: steps() }, { consent: false, steps: pending as SetupState['steps'] }],
    ['a running step', { consent: true, steps: steps({ llm: 'running' }) }, { steps: steps({ llm: 'pending' }) as SetupState['steps'] }],
    ['an unknown status', { consent: true, steps: steps({ stt: 'finished' }) }, { steps: steps({ stt: 'pending' }) as SetupState['steps'] }],
    ['missing steps', { consent: true, steps: { welcome: 'done' } }, { steps: { ...pending, welcome: 'done' } as SetupState['steps'] }],
    ['steps that are null', { consent: true, steps: null }, { consent: true, steps: pending as SetupState['steps'] }],
    ['an error kept', { consent: true, steps: steps({ stt: 'error' }) }, { steps: steps({ stt: 'error' }) as SetupState['steps'] }],
    ['repair exactly true', { consent: true, repair: true }, { repair: true }],
    ['repair null', { consent: true, repair: null }, { repair: false }],
    ['another version', { version: 7, consent: true }, { version: 1 }],
  ])('%s', (_name, stored, expected) => {
    expect(normalizeSetupState(stored)).toMatchObject(expected);
  });

  it('drops fields it does not know', () => {
    expect(Object.keys(normalizeSetupState({ consent: true, extra: 1 })).sort()).toEqual(['consent', 'repair', 'steps', 'version']);
  });
});

describe('the walk position', () => {
  it.each<[Record<string, unknown>, string]>([
    [{}, 'welcome'],
    [{ welcome: 'done', ollama: 'done', llm: 'error' }, 'llm'],
    [{ welcome: 'done', ollama: 'done', llm: 'done', stt: 'done', microphone: 'done' }, 'summon'],
    [steps(), 'done'],
    [steps({ welcome: 'running' }), 'welcome'],
  ])('steps %j stand at %s', (given, step) => {
    const state = { ...freshSetupState(), consent: true, steps: { ...pending, ...given } as SetupState['steps'] };
    expect(currentStep(state)).toBe(step);
    expect(isSetupComplete(state)).toBe(step === 'done');
  });

  it.each([
    ['welcome', 1],
    ['ollama', 2],
    ['llm', 3],
    ['stt', 4],
    ['microphone', 5],
    ['summon', 6],
    ['done', 6],
  ] as const)('%s is step %i', (step, n) => expect(stepNumber(step)).toBe(n));
});

describe('changes', () => {
  const start = freshSetupState();

  it('withConsent agrees and finishes the welcome, leaving the argument alone', () => {
    const next = withConsent(start);
    expect(next).toMatchObject({ consent: true, steps: { ...pending, welcome: 'done' } });
    expect(start).toEqual(freshSetupState());
  });

  it('withStepStatus changes one step only', () => {
    const next = withStepStatus(withConsent(start), 'stt', 'error');
    expect(next.steps).toEqual({ ...pending, welcome: 'done', stt: 'error' });
    expect(next.consent).toBe(true);
  });

  it.each([true, false])('restartSetup(repair %s) keeps only the consent', (repair) => {
    const done = { ...withConsent(start), steps: steps() as SetupState['steps'], repair: !repair };
    expect(restartSetup(done, repair)).toEqual({ version: 1, consent: true, steps: pending, repair });
    expect(restartSetup(start, repair).consent).toBe(false);
  });
});
