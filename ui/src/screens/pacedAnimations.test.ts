import { describe, expect, it } from 'vitest';
import { PACED_FPS, paceEndlessAnimations, type Clock } from './pacedAnimations';

function fakeAnimation(iterations: number, currentTime: number) {
  return {
    currentTime: currentTime as number | null,
    paused: false,
    cancelled: false,
    effect: { getTiming: () => ({ iterations }) },
    pause() {
      this.paused = true;
    },
    cancel() {
      this.cancelled = true;
    },
  };
}

function fakeClock() {
  let time = 1000;
  const timers: { ms: number; fn: () => void }[] = [];
  const clock: Clock = {
    now: () => time,
    every: (ms, fn) => {
      const t = { ms, fn };
      timers.push(t);
      return () => timers.splice(timers.indexOf(t), 1);
    },
  };
  const advance = (ms: number) => {
    time += ms;
    for (const t of [...timers]) t.fn();
  };
  return { clock, timers, advance };
}

describe('paced endless animations', () => {
  it('pauses only the endless ones and moves each on from where it stood', () => {
    const breathe = fakeAnimation(Infinity, 500);
    const bob = fakeAnimation(Infinity, 0);
    const pop = fakeAnimation(1, 100);
    const { clock, timers, advance } = fakeClock();
    paceEndlessAnimations({ getAnimations: () => [breathe, bob, pop] }, { visibilityState: 'visible' }, clock);
    expect([breathe.paused, bob.paused, pop.paused]).toEqual([true, true, false]);
    expect(timers.map((t) => t.ms)).toEqual([1000 / PACED_FPS]);
    advance(125);
    expect([breathe.currentTime, bob.currentTime, pop.currentTime]).toEqual([625, 125, 100]);
  });

  it('stands still while the page is hidden, and the stop ends the ticks and the animations', () => {
    const breathe = fakeAnimation(Infinity, 0);
    const doc = { visibilityState: 'hidden' };
    const { clock, timers, advance } = fakeClock();
    const stop = paceEndlessAnimations({ getAnimations: () => [breathe] }, doc, clock);
    advance(500);
    expect(breathe.currentTime).toBe(0);
    doc.visibilityState = 'visible';
    advance(500);
    expect(breathe.currentTime).toBe(1000);
    stop();
    expect(timers).toEqual([]);
    expect(breathe.cancelled).toBe(true);
  });

  it.each([
    ['no endless animation', { getAnimations: () => [fakeAnimation(2, 0)] }],
    ['no animation support', {}],
  ])('starts no ticks with %s', (_, root) => {
    const { clock, timers } = fakeClock();
    paceEndlessAnimations(root, { visibilityState: 'visible' }, clock);
    expect(timers).toEqual([]);
  });
});
