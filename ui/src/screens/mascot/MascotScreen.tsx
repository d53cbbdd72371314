// The mascot window's screen with the session controller it runs.
import type { Host } from '../../host';
import { startSessionController } from '../../session/start';
import { MascotPage } from './MascotPage';

// Whole-app tests read this flag over the debugging port: an event a page sends
// before the session listens would reach nobody.
function startSession(host: Host) {
  const running = startSessionController(host);
  void running.ready.then(() => {
    (globalThis as { __kavoSessionReady?: boolean }).__kavoSessionReady = true;
  });
  return running;
}

export default function MascotScreen({ host }: { host: Host }) {
  return <MascotPage host={host} startSession={startSession} />;
}
