import { describe, expect, test } from 'vitest';
import grammar from './chordGrammar.json';
import { chordDisplay, heldDisplay, keyName, recorderStep, SHIFT_ALONE, UNUSABLE_KEY, type RecorderKey } from './chord';

const none = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };
const down = (code: string, mods: Partial<typeof none> = {}, repeat = false): RecorderKey => ({
  type: 'keydown',
  code,
  repeat,
  ...none,
  ...mods,
});

describe('recording a chord from physical keys', () => {
  test.each([
    ['Ctrl+Shift+K', down('KeyK', { ctrlKey: true, shiftKey: true }), { kind: 'chord', chord: 'CommandOrControl+Shift+K' }],
    ['Win+Alt+F5', down('F5', { metaKey: true, altKey: true }), { kind: 'chord', chord: 'Super+Alt+F5' }],
    ['all four in chord order', down('Digit7', { shiftKey: true, altKey: true, metaKey: true, ctrlKey: true }), { kind: 'chord', chord: 'CommandOrControl+Super+Alt+Shift+7' }],
    ['Alt+numpad plus', down('NumpadAdd', { altKey: true }), { kind: 'chord', chord: 'Alt+NumpadAdd' }],
    ['Ctrl+Backquote', down('Backquote', { ctrlKey: true }), { kind: 'chord', chord: 'CommandOrControl+Backquote' }],
    ['Shift+K', down('KeyK', { shiftKey: true }), { kind: 'refuse', refusal: SHIFT_ALONE }],
    ['K alone', down('KeyK'), { kind: 'refuse', refusal: SHIFT_ALONE }],
    ['Ctrl+ScrollLock', down('ScrollLock', { ctrlKey: true }), { kind: 'refuse', refusal: UNUSABLE_KEY }],
    ['Ctrl+Escape', down('Escape', { ctrlKey: true }), { kind: 'refuse', refusal: UNUSABLE_KEY }],
    ['Ctrl+IntlBackslash', down('IntlBackslash', { ctrlKey: true }), { kind: 'refuse', refusal: UNUSABLE_KEY }],
    ['Escape alone', down('Escape'), { kind: 'cancel' }],
    ['Ctrl pressed', down('ControlLeft', { ctrlKey: true }), { kind: 'held', held: ['CommandOrControl'] }],
    ['Shift pressed', down('ShiftRight', { shiftKey: true }), { kind: 'held', held: ['Shift'] }],
    ['Caps Lock', down('CapsLock'), { kind: 'held', held: [] }],
    ['auto-repeat', down('KeyJ', { ctrlKey: true }, true), { kind: 'ignore' }],
    ['a key-up', { ...down('ControlLeft'), type: 'keyup' as const }, { kind: 'release', held: [] }],
  ])('%s', (_name, event, step) => {
    expect(recorderStep(event)).toEqual(step);
  });

  test('every main key of the grammar is reachable from its physical code', () => {
    const codeOf = (name: string) => (/^[A-Z]$/.test(name) ? `Key${name}` : /^[0-9]$/.test(name) ? `Digit${name}` : name);
    for (const name of grammar.keys) expect(keyName(codeOf(name))).toBe(name);
    for (const code of grammar.modifierCodes) expect(keyName(code)).toBeNull();
  });
});

describe('the key cap', () => {
  test.each([
    ['CommandOrControl+Shift+K', 'Ctrl+Shift+K'],
    ['Super+Alt+F5', 'Win+Alt+F5'],
    ['cmdorctrl + option + keyj', 'Ctrl+Alt+J'],
    ['Control+Command+Digit4', 'Ctrl+Win+4'],
    ['Meta+ArrowUp', 'Win+↑'],
    ['Alt+ArrowDown+ArrowLeft+ArrowRight', 'Alt+↓+←+→'],
    ['Ctrl+Space', 'Ctrl+Space'],
    ['Ctrl+Minus+Equal+BracketLeft+BracketRight', 'Ctrl+-+=+[+]'],
    ['Ctrl+Backslash+Semicolon+Quote', "Ctrl+\\+;+'"],
    ['Ctrl+Comma+Period+Slash+Backquote', 'Ctrl+,+.+/+`'],
    ['Ctrl+q', 'Ctrl+Q'],
    ['Ctrl+NumpadAdd', 'Ctrl+NumpadAdd'],
    ['Ctrl++K', 'Ctrl+K'],
    ['', ''],
  ])('%s shows as %s', (chord, shown) => {
    expect(chordDisplay(chord)).toBe(shown);
  });

  test('held modifiers show with an ellipsis', () => {
    expect(heldDisplay(['CommandOrControl'])).toBe('Ctrl+…');
    expect(heldDisplay(['Super', 'Shift'])).toBe('Win+Shift+…');
    expect(heldDisplay([])).toBe('…');
  });
});
