// Key chords for the shortcut mode: the recorder's rules over physical key
// codes, and how a chord text shows on the key cap.
import grammar from './chordGrammar.json';

export type Modifier = 'CommandOrControl' | 'Super' | 'Alt' | 'Shift';

export const MODIFIERS = grammar.modifiers as readonly Modifier[];
const KEY_NAMES = new Set(grammar.keys);
const MODIFIER_CODES = new Set(grammar.modifierCodes);

export const SHIFT_ALONE = 'Hold Ctrl, Alt or Win too (Shift alone is not enough).';
export const UNUSABLE_KEY = 'That key cannot be used for a shortcut. Try a letter or a number.';

/** The chord's name for a physical key (`KeyboardEvent.code`), or null when it has none. */
export function keyName(code: string): string | null {
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  const name = letterOrDigit ? (letterOrDigit[1] ?? letterOrDigit[2]) : code;
  return KEY_NAMES.has(name) ? name : null;
}

export function isModifierCode(code: string): boolean {
  return MODIFIER_CODES.has(code);
}

export interface ModifierState {
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The modifiers an event says are held, in chord order. */
export function heldModifiers(e: ModifierState): Modifier[] {
  const held: Modifier[] = [];
  if (e.ctrlKey) held.push('CommandOrControl');
  if (e.metaKey) held.push('Super');
  if (e.altKey) held.push('Alt');
  if (e.shiftKey) held.push('Shift');
  return held;
}

const PART_NAMES: Record<string, string> = {
  commandorcontrol: 'Ctrl',
  cmdorctrl: 'Ctrl',
  commandorctrl: 'Ctrl',
  cmdorcontrol: 'Ctrl',
  control: 'Ctrl',
  ctrl: 'Ctrl',
  super: 'Win',
  command: 'Win',
  cmd: 'Win',
  meta: 'Win',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
  arrowup: '↑',
  arrowdown: '↓',
  arrowleft: '←',
  arrowright: '→',
  space: 'Space',
  minus: '-',
  equal: '=',
  bracketleft: '[',
  bracketright: ']',
  backslash: '\\',
  semicolon: ';',
  quote: "'",
  comma: ',',
  period: '.',
  slash: '/',
  backquote: '`',
};

function displayPart(part: string): string {
  const lower = part.toLowerCase();
  if (lower in PART_NAMES) return PART_NAMES[lower];
  const keyOrDigit = /^(?:key([a-z])|digit([0-9]))$/.exec(lower);
  if (keyOrDigit) return (keyOrDigit[1] ?? keyOrDigit[2]).toUpperCase();
  if ([...part].length === 1) return part.toUpperCase();
  return part;
}

/** "CommandOrControl+Shift+K" shows as "Ctrl+Shift+K". */
export function chordDisplay(chord: string): string {
  return chord
    .split('+')
    .map((p) => p.trim())
    .filter((p) => p !== '')
    .map(displayPart)
    .join('+');
}

/** The cap while modifiers are held during recording: "Ctrl+…", or "…" when none. */
export function heldDisplay(held: readonly Modifier[]): string {
  return held.length === 0 ? '…' : `${chordDisplay(held.join('+'))}+…`;
}

export interface RecorderKey extends ModifierState {
  type: 'keydown' | 'keyup';
  code: string;
  repeat: boolean;
}

export type RecorderStep =
  | { kind: 'ignore' }
  | { kind: 'cancel' }
  | { kind: 'held'; held: Modifier[] }
  | { kind: 'release'; held: Modifier[] }
  | { kind: 'refuse'; refusal: string }
  | { kind: 'chord'; chord: string };

/** What one key event does while a chord is being recorded. */
export function recorderStep(e: RecorderKey): RecorderStep {
  const held = heldModifiers(e);
  if (e.type === 'keyup') return { kind: 'release', held };
  if (e.repeat) return { kind: 'ignore' };
  if (e.code === 'Escape' && held.length === 0) return { kind: 'cancel' };
  if (isModifierCode(e.code)) return { kind: 'held', held };
  const name = keyName(e.code);
  if (name === null) return { kind: 'refuse', refusal: UNUSABLE_KEY };
  if (!held.some((m) => m !== 'Shift')) return { kind: 'refuse', refusal: SHIFT_ALONE };
  return { kind: 'chord', chord: [...held, name].join('+') };
}
