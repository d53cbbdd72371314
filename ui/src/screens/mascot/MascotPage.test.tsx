// @vitest-environment jsdom
// The mascot page: its figure follows the session it hosts.
import { afterEach, expect, it } from 'vitest';
import type { Host } from '../../host';
import type { SessionModel } from '../../session/model';
import { INITIAL_SESSION } from '../../session/model';
import type { Page } from '../../editor/testPage';
import { fakeHost, mount, settle } from '../../editor/testPage';
import { MascotPage } from './MascotPage';
import type { MascotSession } from './session';

let page: Page | undefined;
afterEach(() => page?.unmount());

it('shows a summon that came between its first render and its subscription', async () => {
  // A launch summon answered quickly moves the session on before the page subscribes.
  let model: SessionModel = INITIAL_SESSION;
  const listeners = new Set<(m: SessionModel) => void>();
  const session: MascotSession = {
    controller: {
      model: () => model,
      subscribe(listener) {
        model = { ...model, state: 'idle' };
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
      setSetupComplete: () => undefined,
      dispatch: () => undefined,
      toggleChat: () => undefined,
    },
    stop: () => undefined,
  };
  const fake = fakeHost();
  page = mount(<MascotPage host={fake.host as unknown as Host} startSession={() => session} />);
  await settle();
  expect(page.q('.mascot')!.dataset.state).toBe('idle');
});
