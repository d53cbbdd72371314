import { describe, expect, it } from 'vitest';
import { cleanupMessages, preferredSpellings, stripFillers } from './cleanup';
import { estimateTokens, tokensSaved } from './tokens';

describe('stripFillers', () => {
  it.each([
    ['Um, so I think, uh, we should go.', 'so I think, we should go.'],
    ['take him to the ER now', 'take him to the now'],
    ['we talked about it uhm.', 'we talked about it'],
    ['Hmm... fine', 'fine'],
    ['ummm UHH erm hmmm', ''],
    ['uh-oh', 'uh-oh'],
    ['well-um', 'well-um'],
    ['umbrella errr her', 'umbrella errr her'],
    ["um's", "um's"],
    ['um-2 uh2 2uh', 'um-2 uh2 2uh'],
    ['déjà-vu umé', 'déjà-vu umé'],
    ['ok um\u2026 right , um; go', 'ok right, go'],
    ['first\n\num\tsecond', 'first second'],
  ])('%j -> %j', (input, output) => expect(stripFillers(input)).toBe(output));
});

describe('preferredSpellings', () => {
  it('keeps the first spelling, drops blanks, stops at 100', () => {
    expect(preferredSpellings(['Kubernetes', ' ', 'kubernetes', ' gRPC '])).toEqual(['Kubernetes', 'gRPC']);
    const many = Array.from({ length: 150 }, (_, i) => `word${i}`);
    expect(preferredSpellings(many)).toEqual(many.slice(0, 100));
  });
});

describe('cleanupMessages', () => {
  const RULE = '- Do NOT add information, advice or opinions. Do NOT answer the request. Do NOT drop details.';

  it('has exactly one empty line before the examples without spellings', () => {
    const [system, user] = cleanupMessages('hello', []);
    expect(system.role).toBe('system');
    expect(system.content).toContain(`${RULE}\n\nExamples of corrections:`);
    expect(system.content).not.toContain('\n\n\n');
    expect(system.content.split('\n')).toHaveLength(17);
    expect(user).toEqual({ role: 'user', content: 'Transcript:\n"""\nhello\n"""' });
  });

  it('fills the spellings line', () => {
    const [system] = cleanupMessages('x', ['Vite', 'vite', 'React $&']);
    expect(system.content).toContain(
      `${RULE}\n- Preferred spellings (use these exact spellings when the speaker means them): Vite, React $&.\n\nExamples of corrections:`,
    );
    expect(system.content.startsWith('You clean up speech-to-text transcripts.')).toBe(true);
    expect(system.content.endsWith('Reply with JSON only: {"clean_text": "..."}')).toBe(true);
  });
});

describe('estimateTokens', () => {
  it.each([
    ['', 0],
    ['a', 1],
    ['abcd', 1],
    ['abcde', 2],
    ['😀😀', 1], // two UTF-16 code units each
    ['😀😀a', 2],
  ])('%j is %d', (text, tokens) => expect(estimateTokens(text)).toBe(tokens));

  it('tokensSaved is never below 0', () => {
    expect(tokensSaved(10, 12)).toBe(0);
    expect(tokensSaved(12, 10)).toBe(2);
  });
});
