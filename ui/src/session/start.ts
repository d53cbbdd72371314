// Starting the app's one session controller in the mascot page: real ports, the native
// events routed to it, then the launch summon once every listener is up.
import type { Host } from '../host';
import type { EventName } from '../protocol';
import { SessionController } from './controller';
import type { HostPortOptions, SessionHost } from './hostPorts';
import { hostSessionPorts } from './hostPorts';

export type SessionControllerHost = SessionHost & Pick<Host, 'listen'>;

export interface RunningSession {
  controller: SessionController;
  /** Settles once the listeners are registered and the launch summon has been taken. */
  ready: Promise<void>;
  /** Removes the listeners (the page is being taken down). */
  stop(): void;
}

export function startSessionController(h: SessionControllerHost, options: HostPortOptions = {}): RunningSession {
  const controller = new SessionController(hostSessionPorts(h, options));
  const routes: [EventName, (payload: unknown) => void][] = [
    ['app:event', (p) => controller.handleAppEvent(p)],
    ['hotkey:summon', () => controller.dispatch({ type: 'SUMMON' })],
    ['stt:partial', (p) => controller.handleSttPartial(p)],
    ['stt:final', (p) => controller.handleSttFinal(p)],
    ['stt:final-progress', (p) => controller.handleFinalProgress(p)],
    ['audio:error', (p) => controller.handleAudioError(p)],
    ['tray:toggle', () => controller.toggleChat()],
    ['tray:about', () => controller.openAbout()],
  ];
  let stopped = false;
  const offs: (() => void)[] = [];
  const registered = Promise.all(
    routes.map(([event, handle]) =>
      h.listen(event, (e) => handle(e.payload)).then((off) => {
        if (stopped) off();
        else offs.push(off);
      }),
    ),
  );
  const ready = registered
    .then(() => (stopped ? false : h.invoke('take_launch_summon')))
    .then(
      (summoned) => {
        if (summoned === true && !stopped) controller.dispatch({ type: 'SUMMON' });
      },
      () => undefined,
    );
  return {
    controller,
    ready,
    stop() {
      stopped = true;
      offs.splice(0).forEach((off) => off());
    },
  };
}
