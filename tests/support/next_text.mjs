// A latch for a label that shows only for a moment ("Copied" for a second and a half
// after a copy): set in the page before the action, it keeps the first text the element
// takes after it, so a test sees that text however slowly it polls. The page tests and
// the whole-app tests share it; both functions run inside the page.

/** Starts keeping the first text other than the present one of the element `selector` finds (null once it is gone). */
export function latchNextText(selector) {
  const read = () => document.querySelector(selector)?.textContent ?? null;
  const before = read();
  const latch = {};
  (globalThis.__kavoNextText ??= {})[selector] = latch;
  const observer = new MutationObserver(() => {
    const now = read();
    if (now === before) return;
    latch.seen = { text: now };
    observer.disconnect();
  });
  observer.observe(document, { subtree: true, childList: true, characterData: true });
  return true;
}

/** What the latch for `selector` kept, as {text}, or null while the element shows what it showed. */
export function nextTextSeen(selector) {
  return globalThis.__kavoNextText?.[selector]?.seen ?? null;
}
