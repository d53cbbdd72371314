// What the mascot page needs of the running session: the controller's model,
// its changes, the setup decision and the figure's click.
import type { SessionAction, SessionModel } from '../../session/model';

export interface MascotController {
  model(): SessionModel;
  subscribe(listener: (model: SessionModel) => void): () => void;
  setSetupComplete(complete: boolean): void;
  dispatch(action: SessionAction): void;
  toggleChat(): void;
}

export interface MascotSession {
  controller: MascotController;
  stop(): void;
}
