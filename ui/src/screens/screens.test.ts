import { describe, expect, it } from 'vitest';
import { animationsFrom } from './animations';
import {
  celebrationAfter,
  confettiPiece,
  formatElapsed,
  keyAction,
  recentEntries,
  revealStep,
  settingsOpenFlag,
  stageItems,
  tokenLine,
  type PromptResult,
} from './chat/chatLogic';
import { DragTracker } from './mascot/dragTracker';
import { BUBBLE_TEXT, lookFor, MASCOT_STATES, settingsOpenFrom } from './mascot/look';
import { screenFor } from './Shell';

const result = (over: Partial<PromptResult> = {}): PromptResult => ({
  id: 1,
  prompt: 'Task: x',
  degraded: false,
  tokensIn: 40,
  tokensOut: 10,
  tokensSaved: 30,
  recent: [{ prompt: 'Task: x', at: 1 }],
  ...over,
});

describe('shell', () => {
  it.each([
    ['chat', 'chat'],
    ['mascot', 'mascot'],
    ['', 'mascot'],
    ['settings', 'mascot'],
  ])('label %j shows the %s screen', (label, screen) => expect(screenFor(label)).toBe(screen));
});

describe('mascot look', () => {
  it.each([
    ['setup', false, 'setup'],
    ['minimized', false, 'asleep'],
    ['idle', false, 'idle'],
    ['recording', false, 'listening'],
    ['processing', false, 'thinking'],
    ['result', false, 'done'],
    ['idle', true, 'waiting'],
    ['result', true, 'waiting'],
    ['recording', true, 'listening'],
    ['setup', true, 'setup'],
    ['minimized', true, 'asleep'],
  ] as const)('%s with settings open %s looks %s', (state, open, look) => {
    expect(lookFor({ state }, open)).toBe(look);
  });

  it('has a bubble text for each of the seven looks', () => {
    expect(MASCOT_STATES).toHaveLength(7);
    for (const look of MASCOT_STATES) expect(BUBBLE_TEXT[look]).toBeTruthy();
  });

  it('counts only an exact true as settings open', () => {
    expect([true, 'true', 1, null, {}].map(settingsOpenFrom)).toEqual([true, false, false, false, false]);
  });
});

describe('DragTracker', () => {
  it('a 3 px wobble is still a click', () => {
    const t = new DragTracker();
    t.pressAt(100, 100);
    expect(t.move(102, 102)).toBe('none'); // 2.83 px
    expect(t.move(103, 100)).toBe('none');
    expect(t.release()).toBe('click');
  });
  it('a 4 px move starts one drag and the release does nothing', () => {
    const t = new DragTracker();
    t.pressAt(0, 0);
    expect(t.move(0, 4)).toBe('drag-start');
    expect(t.move(0, 40)).toBe('none');
    expect(t.release()).toBe('none');
  });
  it('moves and releases without a press do nothing; cancel forgets', () => {
    const t = new DragTracker();
    expect(t.move(50, 50)).toBe('none');
    expect(t.release()).toBe('none');
    t.pressAt(0, 0);
    t.cancel();
    expect(t.release()).toBe('none');
  });
});

describe('animations setting', () => {
  it.each([
    [undefined, true],
    [null, true],
    [{}, true],
    [{ appearance: {} }, true],
    [{ appearance: { animations: true } }, true],
    [{ appearance: { animations: false } }, false],
    [{ appearance: { animations: 0 } }, true],
  ])('%j gives %s', (settings, on) => expect(animationsFrom(settings)).toBe(on));
});

describe('chat keys', () => {
  const key = (k: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'metaKey' | 'shiftKey' | 'repeat', boolean>> = {}) => ({
    key: k,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    shiftKey: false,
    repeat: false,
    ...mods,
  });
  const plain = { editable: false, settingsOpen: false, resultShown: false };
  it.each([
    ['Escape in an editor ends the edit', key('Escape'), { ...plain, editable: true }, 'EDIT_END'],
    ['Escape elsewhere', key('Escape'), plain, 'KEY_ESC'],
    ['k', key('k'), plain, 'KEY_K'],
    ['K', key('K'), plain, 'KEY_K'],
    ['K with Shift', key('K', { shiftKey: true }), plain, null],
    ['Ctrl+K', key('k', { ctrlKey: true }), plain, null],
    ['K typed in a text area', key('k'), { ...plain, editable: true }, null],
    ['K while settings are open', key('k'), { ...plain, settingsOpen: true }, null],
    ['auto-repeat', key('k', { repeat: true }), plain, null],
    ['C with a result', key('c'), { ...plain, resultShown: true }, 'copy'],
    ['C without a result', key('c'), plain, null],
    ['Ctrl+C with a result', key('c', { ctrlKey: true }), { ...plain, resultShown: true }, null],
    ['other keys', key('a'), plain, null],
  ])('%s', (_name, e, ctx, expected) => expect(keyAction(e, ctx)).toBe(expected));

  it('settings-open flag needs the settings view outside minimized', () => {
    expect(settingsOpenFlag('settings', 'idle')).toBe(true);
    expect(settingsOpenFlag('settings', 'minimized')).toBe(false);
    expect(settingsOpenFlag('about', 'idle')).toBe(false);
  });
});

describe('processing view', () => {
  it('formats elapsed time', () => {
    expect([0, 7, 65, 600].map(formatElapsed)).toEqual(['0:00', '0:07', '1:05', '10:00']);
  });
  it('marks stages before, at and after the current one', () => {
    const items = stageItems({ stage: 'analysing', done: 0, total: 0 });
    expect(items.map((i) => i.status)).toEqual(['done', 'done', 'active', 'pending']);
    expect(items.map((i) => i.mark)).toEqual(['✓', '✓', '●', '○']);
    expect(items[2].text).toBe('Analysing…');
  });
  it('starts at transcribing and counts final-pass chunks above one', () => {
    expect(stageItems(null)[0].text).toBe('Transcribing…');
    expect(stageItems({ stage: 'transcribing', done: 3, total: 7 })[0].text).toBe('Transcribing 3/7…');
    expect(stageItems({ stage: 'transcribing', done: 1, total: 1 })[0].text).toBe('Transcribing…');
  });
});

describe('result view', () => {
  it('reveals 1,000 characters in 15 steps of 67', () => {
    expect(revealStep(1000)).toBe(67);
    expect(Math.ceil(1000 / revealStep(1000))).toBe(15);
    expect(revealStep(3)).toBe(1);
    expect(revealStep(0)).toBe(1);
  });
  it('writes the token line with savings only above zero', () => {
    expect(tokenLine(result())).toBe('≈ 10 tokens · saved ≈ 30');
    expect(tokenLine(result({ tokensSaved: 0 }))).toBe('≈ 10 tokens');
  });
  it('lists earlier prompts by their first line cut to 80 characters', () => {
    expect(recentEntries(result())).toEqual([]);
    const long = `${'a'.repeat(100)}\nsecond line`;
    const r = result({ recent: [{ prompt: 'now', at: 2 }, { prompt: long, at: 1 }] });
    expect(recentEntries(r)).toEqual([{ line: 'a'.repeat(80), prompt: long }]);
  });
});

describe('celebration', () => {
  const start = { seenId: null, due: null };
  it('celebrates a new result with savings once', () => {
    const first = celebrationAfter(start, result({ id: 1 }));
    expect(first.due?.id).toBe(1);
    expect(celebrationAfter(first, result({ id: 1 }))).toBe(first);
  });
  it('a result without savings or a null result clears it', () => {
    const first = celebrationAfter(start, result({ id: 1 }));
    expect(celebrationAfter(first, result({ id: 2, tokensSaved: 0 })).due).toBeNull();
    expect(celebrationAfter(first, null).due).toBeNull();
  });
  it('places confetti by the fixed formulas', () => {
    expect(confettiPiece(0)).toEqual({
      leftPercent: 0,
      dx: -40,
      delayMs: 0,
      fallMs: 1400,
      rotateDeg: -360,
      colour: '#f15f36',
      round: true,
    });
    expect(confettiPiece(27)).toEqual({
      leftPercent: 99,
      dx: ((53 * 27) % 80) - 40,
      delayMs: 6 * 70,
      fallMs: 1400 + ((131 * 27) % 900),
      rotateDeg: ((97 * 27) % 720) - 360,
      colour: '#4f8ff7',
      round: true,
    });
  });
});
