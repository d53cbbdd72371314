// Both windows load this page; the window's label picks the screen. Each screen's
// code is its own chunk, so a window loads and runs only the screen it shows.
import { lazy, Suspense } from 'react';
import type { Host } from '../host';

export function screenFor(label: string): 'chat' | 'mascot' {
  return label === 'chat' ? 'chat' : 'mascot';
}

const ChatScreen = lazy(() => import('./chat/ChatPage').then((m) => ({ default: m.ChatPage })));
const MascotScreen = lazy(() => import('./mascot/MascotScreen'));

export function Shell({ host }: { host: Host }) {
  return (
    <Suspense fallback={null}>
      {screenFor(host.windowLabel()) === 'chat' ? <ChatScreen host={host} /> : <MascotScreen host={host} />}
    </Suspense>
  );
}
