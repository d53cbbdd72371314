// Page expressions that read what the user sees of a page: whether elements lie in
// view without scrolling, and whether text stays inside its box. Plain strings, for
// the whole-app tests and the browser tests of the pages alike.

// Page code: the part of an element's box that its scrolling or clipping ancestors
// and the window leave visible.
const VISIBLE = `((e) => {
  let v = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  for (let a = e.parentElement; a; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const b = a.getBoundingClientRect();
    const left = b.left + a.clientLeft;
    const top = b.top + a.clientTop;
    v = { left: Math.max(v.left, left), top: Math.max(v.top, top), right: Math.min(v.right, left + a.clientWidth), bottom: Math.min(v.bottom, top + a.clientHeight) };
  }
  return v;
})`;

/**
 * An expression: for each element matching `selector`, its text (or class), its box and
 * whether the whole box is in view; `scrolled` lists the elements scrolled away from
 * their start, so "in view" means in view without scrolling.
 */
export const placesOf = (selector) => `(() => {
  const visible = ${VISIBLE};
  const items = [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => {
    const b = e.getBoundingClientRect();
    const v = visible(e);
    const inView = b.width > 0 && b.left >= v.left - 0.5 && b.top >= v.top - 0.5 && b.right <= v.right + 0.5 && b.bottom <= v.bottom + 0.5;
    return { what: e.textContent.trim() || e.className, left: b.left, right: b.right, top: b.top, bottom: b.bottom, visibleBottom: v.bottom, inView };
  });
  const scrolled = [...document.querySelectorAll('*')].filter((e) => e.scrollTop !== 0 || e.scrollLeft !== 0).map((e) => e.className || e.tagName);
  return { items, scrolled };
})()`;

/**
 * An expression: for each element matching `selector`, its scroll and client widths and
 * how far (px) its text runs past its right edge.
 */
export const widthsOf = (selector) => `(() => [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => {
  const right = e.getBoundingClientRect().left + e.clientLeft + e.clientWidth;
  const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  let past = 0;
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const r = document.createRange();
    r.selectNodeContents(t);
    for (const box of r.getClientRects()) past = Math.max(past, box.right - right);
  }
  return { box: e.className || e.tagName, scrollWidth: e.scrollWidth, clientWidth: e.clientWidth, textPast: Math.round(past) };
}))()`;

/**
 * An expression: for each element matching `selector`, its text, how many lines its text
 * takes (pieces of text side by side, in whatever face, are one line) and whether its box
 * stays across inside what its scrolling ancestors and the window leave visible.
 */
export const linesOf = (selector) => `(() => {
  const visible = ${VISIBLE};
  return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    const pieces = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0).sort((a, b) => a.top - b.top);
    let lines = 0;
    let lineBottom = -Infinity;
    for (const r of pieces) {
      if (r.top >= lineBottom - 1) {
        lines += 1;
        lineBottom = r.bottom;
      } else lineBottom = Math.max(lineBottom, r.bottom);
    }
    const b = e.getBoundingClientRect();
    const v = visible(e);
    return { what: e.textContent.trim(), lines, across: b.left >= v.left - 0.5 && b.right <= v.right + 0.5 };
  });
})()`;
