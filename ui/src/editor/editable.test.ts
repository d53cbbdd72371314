// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { isEditableTarget } from './attachments';

describe('editable targets', () => {
  document.body.innerHTML = `
    <input id="input"><textarea id="area"></textarea><select id="select"></select>
    <div contenteditable="true"><span id="in-editable">x</span></div>
    <div contenteditable=""><span id="in-empty-attr">x</span></div>
    <div contenteditable="true"><div contenteditable="false"><span id="in-false">x</span></div></div>
    <button id="button">b</button><div id="plain">p</div>`;
  it.each([
    ['input', true],
    ['area', true],
    ['select', true],
    ['in-editable', true],
    ['in-empty-attr', true],
    ['in-false', false],
    ['button', false],
    ['plain', false],
  ])('%s is editable: %s', (id, editable) => {
    expect(isEditableTarget(document.getElementById(id))).toBe(editable);
  });
  it('non-elements are not editable', () => {
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});
