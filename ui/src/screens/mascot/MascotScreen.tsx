// The mascot window's screen with the session controller it runs.
import type { Host } from '../../host';
import { startSessionController } from '../../session/start';
import { MascotPage } from './MascotPage';

export default function MascotScreen({ host }: { host: Host }) {
  return <MascotPage host={host} startSession={startSessionController} />;
}
