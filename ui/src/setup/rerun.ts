// Sending the user back into setup: a fresh state that keeps the consent, and
// with `repair` the models are downloaded again.
import type { SetupApi } from './api';
import { normalizeSetupState, restartSetup } from './state';

/** Saves the restarted state; a failed read starts from a fresh state, a failed save is ignored. */
export async function saveRestartedSetup(api: SetupApi, repair: boolean): Promise<void> {
  const stored = await api.getState().catch(() => null);
  await api.saveState(restartSetup(normalizeSetupState(stored), repair)).catch(() => undefined);
}
