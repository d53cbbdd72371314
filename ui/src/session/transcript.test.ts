import { describe, expect, it } from 'vitest';
import { Transcript } from './transcript';

function withSegments(...texts: string[]): Transcript {
  const t = new Transcript();
  t.beginRecording();
  texts.forEach((text, i) => t.applyFinal(i, text));
  return t;
}

describe('Transcript ids and offsets', () => {
  it('keeps ids unique across two recordings of one session', () => {
    const t = withSegments('first', 'second');
    t.beginRecording();
    t.applyFinal(0, 'third');
    expect(t.snapshot().segments).toEqual([
      { id: 0, text: 'first' },
      { id: 1, text: 'second' },
      { id: 2, text: 'third' },
    ]);
  });

  it('replaces a segment seen again in the same recording, clearing the partial', () => {
    const t = withSegments('helo');
    t.applyPartial('wor');
    t.applyFinal(0, 'hello');
    expect(t.snapshot()).toEqual({ segments: [{ id: 0, text: 'hello' }], partial: '' });
  });

  it('nextId is one more than the greatest id, even after edits', () => {
    const t = withSegments('a', 'b', 'c');
    expect(t.nextId()).toBe(3);
    t.setText('all new');
    expect(t.snapshot().segments).toEqual([{ id: 3, text: 'all new' }]);
    expect(new Transcript().nextId()).toBe(0);
  });

  it('snapshot is a copy', () => {
    const t = withSegments('a');
    t.snapshot().segments[0].text = 'changed';
    expect(t.text()).toBe('a');
  });
});

describe('replaceRecordedAudio', () => {
  it.each([
    ['replaces the recorded segments after audioBase', 1, 'polished', [{ id: 0, text: 'kept' }, { id: 3, text: 'polished' }]],
    ['blank text removes them and adds none', 1, '  ', [{ id: 0, text: 'kept' }]],
    ['replaces everything when nothing was freed', 0, ' whole ', [{ id: 3, text: ' whole ' }]],
  ])('%s', (_name, freed, text, expected) => {
    const t = withSegments('kept', 'b', 'c');
    t.applyPartial('p');
    t.markAudioFreed(freed);
    t.replaceRecordedAudio(text);
    expect(t.snapshot()).toEqual({ segments: expected, partial: '' });
  });

  it('never gives an id below audioBase', () => {
    const t = withSegments('a', 'b');
    t.setText('x'); // one segment with id 2
    t.applyFinal(-2, 'y'); // id 0 after the offset; unusual but possible ids
    t.markAudioFreed(2);
    t.replaceRecordedAudio('z');
    const ids = t.snapshot().segments.map((s) => s.id);
    expect(ids[ids.length - 1]).toBeGreaterThanOrEqual(2);
  });

  it('markAudioFreed is held to the number of segments', () => {
    const t = withSegments('a', 'b', 'c');
    t.markAudioFreed(10);
    expect(t.audioBase).toBe(3);
    t.markAudioFreed(1);
    expect(t.audioBase).toBe(1);
    t.markAudioFreed();
    expect(t.audioBase).toBe(3);
  });
});

describe('edits', () => {
  it.each([
    ['same text with spaces', '  one two  ', false, 'one two'],
    ['only spaces empties', '   ', true, ''],
    ['new text', 'three', true, 'three'],
  ])('setText: %s', (_name, input, changed, text) => {
    const t = withSegments('one', 'two');
    expect(t.setText(input)).toBe(changed);
    expect(t.text()).toBe(text);
  });

  it.each([
    ['same word', 0, 1, 'world', false],
    ['empty word', 0, 0, '  ', false],
    ['negative index', 0, -1, 'x', false],
    ['index too large', 0, 2, 'x', false],
    ['unknown segment', 7, 0, 'x', false],
    ['fractional index', 0, 0.5, 'x', false],
  ])('replaceWord refuses %s', (_name, id, index, text, changed) => {
    const t = withSegments('hello  world');
    expect(t.replaceWord(id, index, text)).toBe(changed);
    expect(t.snapshot().segments[0].text).toBe('hello  world');
  });

  it('replaceWord joins with single spaces and puts the text in as given', () => {
    const t = withSegments('x', ' hello \t world ');
    expect(t.replaceWord(1, 1, ' big wide ')).toBe(true);
    expect(t.snapshot().segments).toEqual([
      { id: 0, text: 'x' },
      { id: 1, text: 'hello big wide' },
    ]);
  });
});

describe('text and content', () => {
  it('includes the partial and skips blank segments', () => {
    const t = withSegments(' a ', '\u00a0', 'b');
    t.applyPartial(' c ');
    expect(t.text()).toBe('a b c');
    expect(t.hasContent()).toBe(true);
  });

  it('blank segments and partial are no content; clear resets everything', () => {
    const t = withSegments('\ufeff ');
    t.applyPartial('\u2003');
    expect(t.hasContent()).toBe(false);
    t.applyPartial('x');
    t.markAudioFreed();
    t.clear();
    expect([t.segmentCount(), t.partial, t.idOffset, t.audioBase]).toEqual([0, '', 0, 0]);
  });
});
