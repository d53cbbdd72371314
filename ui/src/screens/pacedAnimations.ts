// Endless CSS animations run at a few frames a second instead of every display
// frame. Each frame of a translucent window is drawn on the CPU, and the slow
// idle motions (a 1-4 px bob, a 3 % breath) look the same at this rate.
import { useEffect, type RefObject } from 'react';

export const PACED_FPS = 6;

/** What this module needs of a document and its animations (a real DOM, or a test's). */
export interface PacedDocument {
  readonly visibilityState: string;
}
interface PacedAnimation {
  currentTime: CSSNumberish | null;
  readonly effect: { getTiming(): { iterations?: number } } | null;
  pause(): void;
  cancel(): void;
}
interface AnimatedRoot {
  getAnimations?: (options?: { subtree?: boolean }) => PacedAnimation[];
}
export interface Clock {
  now(): number;
  every(ms: number, fn: () => void): () => void;
}

const realClock: Clock = {
  now: () => performance.now(),
  every: (ms, fn) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
};

/**
 * Pauses the endless animations under `root` and moves them on PACED_FPS times a
 * second while the page is visible, each from where it stood. Answers the stop,
 * which cancels them: call it when the styles change, on elements made afresh.
 * Finite animations (a pop, a hop) keep running at the display's rate.
 */
export function paceEndlessAnimations(
  root: AnimatedRoot,
  doc: PacedDocument = document,
  clock: Clock = realClock,
): () => void {
  if (typeof root.getAnimations !== 'function') return () => undefined;
  const endless = root
    .getAnimations({ subtree: true })
    .filter((a) => a.effect?.getTiming().iterations === Infinity)
    .map((animation) => ({ animation, origin: clock.now() - Number(animation.currentTime ?? 0) }));
  if (endless.length === 0) return () => undefined;
  for (const { animation } of endless) animation.pause();
  const stop = clock.every(1000 / PACED_FPS, () => {
    if (doc.visibilityState !== 'visible') return;
    const now = clock.now();
    for (const { animation, origin } of endless) animation.currentTime = now - origin;
  });
  return () => {
    stop();
    // A paused animation would hold its pose even where the styles say none.
    for (const { animation } of endless) animation.cancel();
  };
}

/**
 * Paces the endless animations under `ref` while it is shown, afresh whenever `key`
 * changes: the key must change whenever the animated elements do.
 */
export function usePacedAnimations(ref: RefObject<Element | null>, key: string): void {
  useEffect(() => (ref.current ? paceEndlessAnimations(ref.current) : undefined), [ref, key]);
}
