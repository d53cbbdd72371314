import { describe, expect, test } from 'vitest';
import {
  animationsOn,
  chosenOption,
  formReducer,
  INITIAL_FORM,
  llmChoiceLabel,
  microphoneChoices,
  microphoneMissing,
  withAnimations,
  withChord,
  withMode,
  type FormAction,
  type LlmOption,
  type Settings,
} from './form';
import { holdLine, holdStep, HOLD_IDLE, toggleTest, type HoldKey } from './holdTest';
import { listWithAdded, listWithEdited, listWithout } from './words';

const stored: Settings = {
  summon: { mode: 'longpress-k', threshold_ms: 400, chord: 'CommandOrControl+Shift+K' },
  finalPass: { enabled: true, timeout_seconds: 20 },
  microphone: { device: null },
  llm: { model_id: null },
  appearance: { animations: true },
};

describe('editing, saving and resetting', () => {
  const run = (actions: FormAction[]) => actions.reduce(formReducer, INITIAL_FORM);

  test('an edit changes only the local copy and clears "Saved."', () => {
    const afterSave = run([{ type: 'loaded', settings: stored }, { type: 'saved', settings: stored }]);
    expect(afterSave.saved).toBe(true);
    const edited = formReducer(afterSave, { type: 'edit', change: (s) => withMode(s, 'chord') });
    expect(edited.saved).toBe(false);
    expect(edited.settings?.summon.mode).toBe('chord');
    expect(stored.summon.mode).toBe('longpress-k');
  });

  test('Save takes the stored record it is answered with', () => {
    const sanitised = withChord(stored, 'Alt+J');
    const s = run([
      { type: 'loaded', settings: stored },
      { type: 'failed', message: 'earlier' },
      { type: 'edit', change: (x) => withChord(x, '  Alt+J ') },
      { type: 'save-started' },
      { type: 'saved', settings: sanitised },
    ]);
    expect(s).toMatchObject({ settings: sanitised, saved: true, error: null });
  });

  test('a refused Save keeps the edits and shows the sentence', () => {
    const s = run([
      { type: 'loaded', settings: stored },
      { type: 'edit', change: (x) => withChord(withMode(x, 'chord'), 'CommandOrControl+Shift+J') },
      { type: 'save-started' },
      { type: 'failed', message: "could not register 'CommandOrControl+Shift+J': the key combination is taken by another program" },
    ]);
    expect(s.settings?.summon).toEqual({ mode: 'chord', threshold_ms: 400, chord: 'CommandOrControl+Shift+J' });
    expect(s.saved).toBe(false);
    expect(s.error).toMatch(/^could not register/);
  });

  test('reset asks first; cancel changes nothing; done takes the defaults and reloads the words', () => {
    const edited = run([{ type: 'loaded', settings: stored }, { type: 'edit', change: (x) => withAnimations(x, false) }]);
    const asked = formReducer(edited, { type: 'reset-asked' });
    expect(asked.confirmingReset).toBe(true);
    expect(formReducer(asked, { type: 'reset-cancelled' })).toEqual(edited);
    const done = [
      { type: 'reset-started' },
      { type: 'reset-done', settings: stored },
    ].reduce((s, a) => formReducer(s, a as FormAction), formReducer(asked, { type: 'saved', settings: edited.settings! }));
    expect(done).toMatchObject({ settings: stored, saved: false, confirmingReset: false, wordsReload: 1 });
  });

  test('a load failure is kept apart from the form', () => {
    expect(run([{ type: 'load-failed', message: 'no settings' }])).toMatchObject({ loadError: 'no settings', settings: null });
    expect(run([{ type: 'edit', change: (x) => withMode(x, 'chord') }]).settings).toBeNull();
  });

  test('a missing appearance group counts as animations on, and is sent back once edited', () => {
    const { appearance: _dropped, ...old } = stored;
    expect(animationsOn(old)).toBe(true);
    expect(withAnimations(old, false).appearance).toEqual({ animations: false });
  });
});

describe('microphones and language models', () => {
  const mics = [
    { name: 'USB Mic', is_default: false },
    { name: 'Built-in', is_default: true },
  ];

  test.each([
    [null, ['System default', 'USB Mic', 'Built-in (default)'], false],
    ['USB Mic', ['System default', 'USB Mic', 'Built-in (default)'], false],
    ['Headset', ['System default', 'Headset (not connected)', 'USB Mic', 'Built-in (default)'], true],
  ])('saved %s', (saved, labels, missing) => {
    expect(microphoneChoices(mics, saved).map((c) => c.label)).toEqual(labels);
    expect(microphoneMissing(mics, saved)).toBe(missing);
  });

  const option = (over: Partial<LlmOption>): LlmOption => ({
    id: 'llm-x',
    tag: 'x:3b',
    size_bytes: 2_099_520_968,
    recommended: false,
    fits: true,
    tested: true,
    warning: null,
    ...over,
  });

  test.each([
    [option({}), 'x:3b · 2.0 GB'],
    [option({ recommended: true }), 'x:3b · 2.0 GB · recommended'],
    [option({ fits: false, size_bytes: 6_583_656_264 }), 'x:3b · 6.1 GB · may not fit'],
    [option({ recommended: true, fits: false, size_bytes: 1_073_741_824 }), 'x:3b · 1.0 GB · recommended · may not fit'],
  ])('option label %#', (o, label) => {
    expect(llmChoiceLabel(o)).toBe(label);
  });

  test('the chosen option is the one the setting names; automatic names none', () => {
    const options = [option({ id: 'a' }), option({ id: 'b' })];
    expect(chosenOption(options, 'b')?.id).toBe('b');
    expect(chosenOption(options, null)).toBeNull();
    expect(chosenOption(options, 'gone')).toBeNull();
  });
});

describe('the hold-time tester', () => {
  const key = (type: 'keydown' | 'keyup', over: Partial<HoldKey> = {}): HoldKey => ({
    type,
    key: 'k',
    ctrlKey: false,
    metaKey: false,
    repeat: false,
    ...over,
  });

  test.each([
    ['430 ms with 400 is long enough', 400, 430, 'Held for 430 ms: that summons Kavo.'],
    ['exactly the hold time is long enough', 400, 400, 'Held for 400 ms: that summons Kavo.'],
    ['120 ms is too short', 400, 120, 'Held for 120 ms: too short, Kavo would just type the letter.'],
  ])('%s', (_name, threshold, held, line) => {
    let t = toggleTest(HOLD_IDLE);
    expect(holdLine(t, threshold)).toBe(`Press and hold K for ${threshold} ms or longer, then let go.`);
    t = holdStep(t, key('keydown'), 1000);
    t = holdStep(t, key('keydown', { repeat: true }), 1100);
    t = holdStep(t, key('keyup', { key: 'K' }), 1000 + held + 0.3);
    expect(holdLine(t, threshold)).toBe(line);
  });

  test('ignores Ctrl+K, other keys, a release without a press, and keys when not testing', () => {
    const testing = toggleTest(HOLD_IDLE);
    expect(holdStep(testing, key('keydown', { ctrlKey: true }), 5)).toBe(testing);
    expect(holdStep(testing, key('keydown', { metaKey: true }), 5)).toBe(testing);
    expect(holdStep(testing, key('keydown', { key: 'j' }), 5)).toBe(testing);
    expect(holdStep(testing, key('keyup'), 5)).toBe(testing);
    expect(holdStep(HOLD_IDLE, key('keydown'), 5)).toBe(HOLD_IDLE);
    expect(holdLine(HOLD_IDLE, 400)).toBeNull();
  });

  test('each press of the button clears the result; stopping forgets a pending press', () => {
    let t = holdStep(holdStep(toggleTest(HOLD_IDLE), key('keydown'), 0), key('keyup'), 500);
    expect(t.last).toBe(500);
    t = toggleTest(holdStep(t, key('keydown'), 600));
    expect(t).toEqual({ testing: false, pressedAt: null, last: null });
  });
});

describe('word list operations', () => {
  const words = ['Kavo', 'sherpa'];
  test.each([
    ['adds the text as typed', listWithAdded(words, ' ONNX runtime '), ['Kavo', 'sherpa', ' ONNX runtime ']],
    ['a blank text adds nothing', listWithAdded(words, ' \t'), null],
    ['edits one row', listWithEdited(words, 1, 'Sherpa'), ['Kavo', 'Sherpa']],
    ['deletes one row', listWithout(words, 0), ['sherpa']],
  ])('%s', (_name, got, want) => {
    expect(got).toEqual(want);
  });
});
