// What the page tests and the whole-app tests share for a wait that timed out:
// the look read inside a page, how it is printed, where its pictures go, and a
// bound on every look, so a report stays short and never hangs a failing test.
import path from 'node:path';

/**
 * Runs inside a page: its visible text (bounded) and the state that matters there,
 * the session's and the setup walk's, as the page's own elements show them, and
 * whether its window is hidden. The last session state a whole-app test recorded
 * (its chat events) comes along.
 */
export function pageLook(maxChars = 2000) {
  const el = (selector) => document.querySelector(selector);
  const text = (selector) => el(selector)?.textContent.trim() || undefined;
  const states = (globalThis.__dictation ?? []).filter(([name]) => name === 'app:state');
  return {
    text: (document.body?.innerText ?? '').slice(0, maxChars),
    state: {
      hidden: document.hidden || undefined,
      session: text('.chat-state'),
      lastStateEvent: states.at(-1)?.[1],
      mascot: el('.mascot')?.dataset.state,
      setupScreen: el('section.setup-screen')?.getAttribute('aria-label') ?? undefined,
      setupStep: text('.setup-count'),
      setupProgress: text('[data-testid="progress-text"]'),
      setupError: text('.setup-error'),
    },
  };
}

/** A look as report lines: who showed it, its state, then its text indented. */
export function describeLook(who, look) {
  const text = look?.text ? look.text.split('\n').map((line) => `  ${line}`).join('\n') : '  (no text)';
  return `${who} showed (state ${JSON.stringify(look?.state ?? {})}):\n${text}`;
}

/** `<test>-<what>[-<part>].png` in `folder`: the test file's first name and the awaited thing in a few words. */
export function pictureFile(folder, what, part) {
  const test = path.basename(process.argv[1] ?? 'test').split('.')[0];
  const words = String(what).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+/, '').slice(0, 60).replace(/-+$/, '');
  return path.join(folder, `${[test, words || 'wait', part].filter(Boolean).join('-')}.png`);
}

/** The rejection of a call that had no answer within its bound. */
export class NoAnswer extends Error {}

/** `promise`, or a NoAnswer once `ms` have passed without its answer; `what` names the call in its message. */
export function within(ms, promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new NoAnswer(`${what ? `${what}: ` : ''}no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
