// The settings screen's rules: the record it edits, the edit/save/reset flow
// as a reducer, and the option lists and lines it shows.

export type SummonMode = 'longpress-k' | 'chord';

/** The settings record as `get_settings` answers it; fields the screen does not edit pass through. */
export interface Settings {
  summon: { mode: SummonMode; threshold_ms: number; chord: string };
  finalPass: { enabled: boolean; timeout_seconds: number };
  microphone: { device: string | null };
  llm: { model_id: string | null };
  appearance?: { animations: boolean };
}

export interface Microphone {
  name: string;
  is_default: boolean;
}

export interface LlmOption {
  id: string;
  tag: string;
  size_bytes: number;
  recommended: boolean;
  fits: boolean;
  tested: boolean;
  warning: string | null;
}

export const THRESHOLD = { min: 250, max: 900, step: 50 } as const;

export function withMode(s: Settings, mode: SummonMode): Settings {
  return { ...s, summon: { ...s.summon, mode } };
}
export function withThreshold(s: Settings, threshold_ms: number): Settings {
  return { ...s, summon: { ...s.summon, threshold_ms } };
}
export function withChord(s: Settings, chord: string): Settings {
  return { ...s, summon: { ...s.summon, chord } };
}
export function withDevice(s: Settings, device: string | null): Settings {
  return { ...s, microphone: { ...s.microphone, device } };
}
export function withModel(s: Settings, model_id: string | null): Settings {
  return { ...s, llm: { ...s.llm, model_id } };
}
export function withFinalPass(s: Settings, enabled: boolean): Settings {
  return { ...s, finalPass: { ...s.finalPass, enabled } };
}
export function withAnimations(s: Settings, animations: boolean): Settings {
  return { ...s, appearance: { ...s.appearance, animations } };
}
/** A missing appearance group counts as animations on. */
export function animationsOn(s: Settings): boolean {
  return s.appearance?.animations ?? true;
}

export interface FormState {
  settings: Settings | null;
  loadError: string | null;
  error: string | null;
  saved: boolean;
  confirmingReset: boolean;
  wordsReload: number;
}

export const INITIAL_FORM: FormState = {
  settings: null,
  loadError: null,
  error: null,
  saved: false,
  confirmingReset: false,
  wordsReload: 0,
};

export type FormAction =
  | { type: 'loaded'; settings: Settings }
  | { type: 'load-failed'; message: string }
  | { type: 'edit'; change: (s: Settings) => Settings }
  | { type: 'save-started' }
  | { type: 'saved'; settings: Settings }
  | { type: 'failed'; message: string }
  | { type: 'reset-asked' }
  | { type: 'reset-cancelled' }
  | { type: 'reset-started' }
  | { type: 'reset-done'; settings: Settings };

export function formReducer(state: FormState, action: FormAction): FormState {
  switch (action.type) {
    case 'loaded':
      return { ...state, settings: action.settings, loadError: null };
    case 'load-failed':
      return { ...state, loadError: action.message };
    case 'edit':
      return state.settings ? { ...state, settings: action.change(state.settings), saved: false } : state;
    case 'save-started':
      return { ...state, error: null };
    case 'saved':
      return { ...state, settings: action.settings, saved: true };
    case 'failed':
      return { ...state, error: action.message };
    case 'reset-asked':
      return { ...state, confirmingReset: true };
    case 'reset-cancelled':
      return { ...state, confirmingReset: false };
    case 'reset-started':
      return { ...state, error: null, confirmingReset: false };
    case 'reset-done':
      return { ...state, settings: action.settings, saved: false, wordsReload: state.wordsReload + 1 };
  }
}

export interface Choice {
  /** The select's value: "" stands for null. */
  value: string;
  label: string;
}

export function microphoneChoices(microphones: readonly Microphone[], saved: string | null): Choice[] {
  const choices: Choice[] = [{ value: '', label: 'System default' }];
  if (microphoneMissing(microphones, saved)) choices.push({ value: saved!, label: `${saved} (not connected)` });
  for (const m of microphones) choices.push({ value: m.name, label: m.is_default ? `${m.name} (default)` : m.name });
  return choices;
}

export function microphoneMissing(microphones: readonly Microphone[], saved: string | null): boolean {
  return saved !== null && !microphones.some((m) => m.name === saved);
}

export function llmChoiceLabel(o: LlmOption): string {
  const gb = `${(o.size_bytes / 1_073_741_824).toFixed(1)} GB`;
  return `${o.tag} · ${gb}${o.recommended ? ' · recommended' : ''}${o.fits ? '' : ' · may not fit'}`;
}

export function llmChoices(options: readonly LlmOption[]): Choice[] {
  return [{ value: '', label: 'Automatic (best for this computer)' }, ...options.map((o) => ({ value: o.id, label: llmChoiceLabel(o) }))];
}

export function chosenOption(options: readonly LlmOption[], modelId: string | null): LlmOption | null {
  return options.find((o) => o.id === modelId) ?? null;
}

export const fromChoice = (value: string): string | null => (value === '' ? null : value);
