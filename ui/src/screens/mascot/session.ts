// What the mascot page needs of the session controller, and the one it makes.
import type { Host } from '../../host';
import {
  INITIAL_SESSION,
  reduceSession,
  sameModel,
  SESSION_ACTION_TYPES,
  type SessionAction,
  type SessionModel,
} from '../../session/model';

export interface MascotSession {
  readonly model: SessionModel;
  subscribe(listener: (model: SessionModel) => void): () => void;
  setSetupComplete(complete: boolean): void;
  dispatch(action: SessionAction): void;
  handleAppEvent(payload: unknown): void;
  handleSttPartial(payload: unknown): void;
  handleSttFinal(payload: unknown): void;
  handleFinalProgress(payload: unknown): void;
  handleAudioError(payload: unknown): void;
  toggleChat(): void;
  openAbout(): void;
}

export type SessionFactory = (host: Host) => MascotSession;

const ignore = () => undefined;

// Until the full controller is wired in, this one runs the session model and
// its window effects only: summon, hide, focus and the state broadcast.
export const createSession: SessionFactory = (host) => {
  let current: SessionModel = INITIAL_SESSION;
  let setupComplete = true;
  const listeners = new Set<(m: SessionModel) => void>();
  const broadcast = () => void host.emit('app:state', { state: current.state, editing: current.editing }).catch(ignore);
  const session: MascotSession = {
    get model() {
      return current;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setSetupComplete(complete) {
      setupComplete = complete;
    },
    dispatch(action) {
      if (action.type === 'SUMMON' && !setupComplete && current.state === 'minimized') action = { type: 'SETUP_START' };
      if (action.type === 'SETUP_DONE') setupComplete = true;
      const step = reduceSession(current, action);
      const changed = !sameModel(step.model, current);
      current = step.model;
      if (changed) {
        broadcast();
        for (const l of [...listeners]) l(current);
      }
      for (const e of step.effects) {
        if (e.type === 'showChat') void host.invoke('show_chat').catch(ignore);
        if (e.type === 'hideChat') void host.invoke('hide_chat').catch(ignore);
        if (e.type === 'focusChat') void host.invoke('focus_chat').catch(ignore);
      }
    },
    handleAppEvent(payload) {
      if (typeof payload !== 'object' || payload === null) return;
      const type = (payload as { type?: unknown }).type;
      if (type === 'SYNC') broadcast();
      else if (SESSION_ACTION_TYPES.includes(type as SessionAction['type'])) session.dispatch(payload as SessionAction);
    },
    handleSttPartial: ignore,
    handleSttFinal: ignore,
    handleFinalProgress: ignore,
    handleAudioError: ignore,
    toggleChat() {
      const minimized = () => session.model.state === 'minimized';
      if (minimized()) return session.dispatch({ type: 'SUMMON' });
      for (let i = 0; i < 3 && !minimized(); i++) session.dispatch({ type: 'KEY_ESC' });
    },
    openAbout() {
      session.dispatch({ type: 'SUMMON' });
      void host.emit('app:view', { view: 'about' }).catch(ignore);
    },
  };
  return session;
};
