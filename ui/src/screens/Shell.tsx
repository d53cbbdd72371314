// Both windows load this page; the window's label picks the screen.
import type { Host } from '../host';
import { ChatPage } from './chat/ChatPage';
import { MascotPage } from './mascot/MascotPage';
import { startSessionController } from '../session/start';

export function screenFor(label: string): 'chat' | 'mascot' {
  return label === 'chat' ? 'chat' : 'mascot';
}

export function Shell({ host }: { host: Host }) {
  return screenFor(host.windowLabel()) === 'chat' ? (
    <ChatPage host={host} />
  ) : (
    <MascotPage host={host} startSession={startSessionController} />
  );
}
