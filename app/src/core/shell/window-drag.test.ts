import { afterEach, describe, expect, it } from 'vitest';

import { isWindowDragTarget, shouldStartWindowDrag } from './window-drag';

function element(html: string, selector: string): Element {
  document.body.innerHTML = html;
  return document.querySelector(selector)!;
}

describe('window dragging', () => {
  afterEach(() => {
    delete document.documentElement.dataset.windowChrome;
    document.body.innerHTML = '';
  });

  it.each([
    ['<div><span id="t">x</span></div>', '#t', true],
    ['<button><span id="t">x</span></button>', '#t', false],
    ['<div role="menuitem"><i id="t"></i></div>', '#t', false],
    ['<div contenteditable="true"><i id="t"></i></div>', '#t', false],
    ['<div data-slot="button"><i id="t"></i></div>', '#t', false],
  ])('%s drag target: %s', (html, selector, want) => {
    expect(isWindowDragTarget(element(html, selector))).toBe(want);
  });

  it('drags only with a chrome mode, in the desktop, with the primary button', () => {
    const target = element('<div id="t"></div>', '#t');
    const press = { button: 0, target, clientY: 5 };
    expect(shouldStartWindowDrag(press, true)).toBe(false);
    document.documentElement.dataset.windowChrome = 'frameless';
    expect(shouldStartWindowDrag(press, true)).toBe(true);
    expect(shouldStartWindowDrag({ ...press, button: 2 }, true)).toBe(false);
    expect(shouldStartWindowDrag(press, false)).toBe(false);
    expect(shouldStartWindowDrag({ ...press, target: element('<button id="b"></button>', '#b') }, true)).toBe(false);
  });

  it('in the macOS mode drags only in the top band', () => {
    document.documentElement.dataset.windowChrome = 'macos-custom';
    document.documentElement.style.setProperty('--window-controls-block', '2.55rem');
    const target = element('<div id="t"></div>', '#t');
    expect(shouldStartWindowDrag({ button: 0, target, clientY: 30 }, true)).toBe(true);
    expect(shouldStartWindowDrag({ button: 0, target, clientY: 60 }, true)).toBe(false);
    document.documentElement.style.removeProperty('--window-controls-block');
  });
});
