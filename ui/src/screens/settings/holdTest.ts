// The hold-time tester: measures how long K is held on the page and says
// whether that would summon Kavo with the slider's hold time.

export interface HoldTest {
  testing: boolean;
  /** When the current press of K began (ms), or null. */
  pressedAt: number | null;
  /** The last measured hold (ms), or null. */
  last: number | null;
}

export const HOLD_IDLE: HoldTest = { testing: false, pressedAt: null, last: null };

export interface HoldKey {
  type: 'keydown' | 'keyup';
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  repeat: boolean;
}

/** Each press of the button starts or stops the test and clears the last result. */
export function toggleTest(t: HoldTest): HoldTest {
  return { testing: !t.testing, pressedAt: null, last: null };
}

/** Whether the key is the tester's: K in either case, without Cmd or Ctrl. */
export function isTestKey(e: HoldKey): boolean {
  return e.key.toLowerCase() === 'k' && !e.ctrlKey && !e.metaKey;
}

/** The tester after a key event at `now`; unchanged for keys that are not its own. */
export function holdStep(t: HoldTest, e: HoldKey, now: number): HoldTest {
  if (!t.testing || !isTestKey(e)) return t;
  if (e.type === 'keydown') return e.repeat ? t : { ...t, pressedAt: now };
  if (t.pressedAt === null) return t;
  return { ...t, pressedAt: null, last: Math.round(now - t.pressedAt) };
}

export function holdLine(t: HoldTest, thresholdMs: number): string | null {
  if (!t.testing) return null;
  if (t.last === null) return `Press and hold K for ${thresholdMs} ms or longer, then let go.`;
  return t.last >= thresholdMs
    ? `Held for ${t.last} ms: that summons Kavo.`
    : `Held for ${t.last} ms: too short, Kavo would just type the letter.`;
}
