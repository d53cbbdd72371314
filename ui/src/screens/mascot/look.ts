// The figure's look and its bubble text, from the session state and whether
// the chat shows its settings.
import type { SessionModel } from '../../session/model';

export type MascotState = 'asleep' | 'setup' | 'waiting' | 'idle' | 'listening' | 'thinking' | 'done';

export const MASCOT_STATES: readonly MascotState[] = [
  'asleep',
  'setup',
  'waiting',
  'idle',
  'listening',
  'thinking',
  'done',
];

export const BUBBLE_TEXT: Record<MascotState, string> = {
  asleep: 'Long press on K to call me back',
  setup: "Let's get you set up",
  waiting: "Ready when you're done in Settings",
  idle: "Press K when you're ready to record",
  listening: "Press K when you're done",
  thinking: 'Thinking…',
  done: 'Press C to copy, or drag and drop the prompt',
};

export function lookFor(model: Pick<SessionModel, 'state'>, settingsOpen: boolean): MascotState {
  if (settingsOpen && (model.state === 'idle' || model.state === 'result')) return 'waiting';
  switch (model.state) {
    case 'setup':
      return 'setup';
    case 'minimized':
      return 'asleep';
    case 'recording':
      return 'listening';
    case 'processing':
      return 'thinking';
    case 'result':
      return 'done';
    default:
      return 'idle';
  }
}

/** `app:settings-open` counts only an exact true. */
export function settingsOpenFrom(payload: unknown): boolean {
  return payload === true;
}
