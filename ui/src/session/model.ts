// The pure core of a dictation session: one model in, one action, the next model and the
// effects the controller must run, in order.

export type SessionState = 'setup' | 'minimized' | 'idle' | 'recording' | 'processing' | 'result';

export interface SessionModel {
  readonly state: SessionState;
  readonly editing: boolean;
  readonly hasTranscript: boolean;
}

export type SessionAction =
  | { type: 'SUMMON' }
  | { type: 'KEY_K' }
  | { type: 'KEY_ESC' }
  | { type: 'EDIT_START' }
  | { type: 'EDIT_END' }
  | { type: 'SETUP_START' }
  | { type: 'SETUP_DONE' }
  | { type: 'TRANSCRIPT_CHANGED'; hasTranscript: boolean }
  | { type: 'PROCESS_DONE' }
  | { type: 'PROCESS_FAILED'; message?: string | null }
  | { type: 'PROCESS_RETRY' }
  | { type: 'RECORD_FAILED'; message?: string | null }
  | { type: 'NEW_SESSION' };

export const SESSION_ACTION_TYPES: readonly SessionAction['type'][] = [
  'SUMMON',
  'KEY_K',
  'KEY_ESC',
  'EDIT_START',
  'EDIT_END',
  'SETUP_START',
  'SETUP_DONE',
  'TRANSCRIPT_CHANGED',
  'PROCESS_DONE',
  'PROCESS_FAILED',
  'PROCESS_RETRY',
  'RECORD_FAILED',
  'NEW_SESSION',
];

export type SessionEffect =
  | { type: 'showChat' }
  | { type: 'hideChat' }
  | { type: 'focusChat' }
  | { type: 'startRecording' }
  | { type: 'stopRecording' }
  | { type: 'startProcessing' }
  | { type: 'cancelProcessing' }
  | { type: 'clearSession' }
  | { type: 'notify'; message: string };

export interface SessionStep {
  model: SessionModel;
  effects: SessionEffect[];
}

export const INITIAL_SESSION: SessionModel = { state: 'minimized', editing: false, hasTranscript: false };

export function sameModel(a: SessionModel, b: SessionModel): boolean {
  return a.state === b.state && a.editing === b.editing && a.hasTranscript === b.hasTranscript;
}

const show: SessionEffect = { type: 'showChat' };
const hide: SessionEffect = { type: 'hideChat' };
const focus: SessionEffect = { type: 'focusChat' };
const startRec: SessionEffect = { type: 'startRecording' };
const stopRec: SessionEffect = { type: 'stopRecording' };
const startProc: SessionEffect = { type: 'startProcessing' };
const cancelProc: SessionEffect = { type: 'cancelProcessing' };
const clearSess: SessionEffect = { type: 'clearSession' };
const notify = (message: string): SessionEffect => ({ type: 'notify', message });

// Absent or null takes the default; an empty string is passed on. Anything that is not a
// string came from a malformed payload and takes the default too.
function messageOr(action: { message?: unknown }, fallback: string): string {
  return typeof action.message === 'string' ? action.message : fallback;
}

export function reduceSession(model: SessionModel, action: SessionAction): SessionStep {
  const { state, editing, hasTranscript } = model;
  const to = (patch: Partial<SessionModel>, ...effects: SessionEffect[]): SessionStep => ({
    model: { ...model, ...patch },
    effects,
  });
  const stay = (...effects: SessionEffect[]): SessionStep => ({ model, effects });
  const openable = state === 'idle' || state === 'result';

  switch (action.type) {
    case 'SUMMON':
      return state === 'minimized' ? to({ state: 'idle' }, show, focus) : stay(focus);
    case 'KEY_K':
      if (editing) return stay();
      if (state === 'idle') return to({ state: 'recording' }, startRec);
      if (state === 'recording') {
        return hasTranscript
          ? to({ state: 'processing' }, stopRec, startProc)
          : to({ state: 'idle' }, stopRec, notify('Nothing heard'));
      }
      if (state === 'result') return to({ state: 'recording', hasTranscript: false }, clearSess, startRec);
      return stay();
    case 'KEY_ESC':
      if (editing) return to({ editing: false });
      if (state === 'recording') return to({ state: 'idle' }, stopRec);
      if (state === 'processing') return to({ state: 'idle' }, cancelProc);
      if (state === 'minimized') return stay();
      return to({ state: 'minimized' }, hide);
    case 'EDIT_START':
      return openable && !editing ? to({ editing: true }) : stay();
    case 'EDIT_END':
      return editing ? to({ editing: false }) : stay();
    case 'SETUP_START':
      if (state === 'minimized') return to({ state: 'setup', editing: false }, show, focus);
      if (openable) return to({ state: 'setup', editing: false });
      return stay();
    case 'SETUP_DONE':
      return state === 'setup' ? to({ state: 'idle' }) : stay();
    case 'TRANSCRIPT_CHANGED':
      if (typeof action.hasTranscript !== 'boolean' || action.hasTranscript === hasTranscript) return stay();
      return to({ hasTranscript: action.hasTranscript });
    case 'PROCESS_DONE':
      return state === 'processing' ? to({ state: 'result' }) : stay();
    case 'PROCESS_FAILED':
      return state === 'processing'
        ? to({ state: 'idle' }, notify(messageOr(action, 'Processing failed')))
        : stay();
    case 'PROCESS_RETRY':
      return openable && hasTranscript && !editing ? to({ state: 'processing' }, startProc) : stay();
    case 'RECORD_FAILED': {
      const note = notify(messageOr(action, 'Recording failed'));
      if (state === 'minimized' || state === 'setup') return stay(note);
      if (state === 'recording') return to({ state: 'idle', editing: false }, stopRec, note);
      if (state === 'processing') return to({ state: 'idle', editing: false }, cancelProc, note);
      return to({ state: 'idle', editing: false }, note);
    }
    case 'NEW_SESSION':
      return openable ? to({ state: 'idle', editing: false, hasTranscript: false }, clearSess) : stay();
    default:
      return stay();
  }
}
