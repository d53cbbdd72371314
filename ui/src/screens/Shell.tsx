// Both windows load this page; the window's label picks the screen. Each screen's
// code is its own chunk, so a window loads and runs only the screen it shows.
// The chunk is loaded before the first render rather than behind a suspense
// boundary, whose reveal React holds back for a while.
import type { ComponentType } from 'react';
import type { Host } from '../host';

export type Screen = ComponentType<{ host: Host }>;

export function screenFor(label: string): 'chat' | 'mascot' {
  return label === 'chat' ? 'chat' : 'mascot';
}

/** The screen component of the window labelled `label`. */
export async function loadScreen(label: string): Promise<Screen> {
  if (screenFor(label) === 'chat') return (await import('./chat/ChatPage')).ChatPage;
  return (await import('./mascot/MascotScreen')).default;
}
