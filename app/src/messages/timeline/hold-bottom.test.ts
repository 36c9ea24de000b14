import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useHoldBottomThroughShrink } from './hold-bottom';

// A scroller whose sizes the case sets; the browser keeps the view inside the content.
function fakeScroller(top: number, height: number, view: number) {
  const el = document.createElement('div');
  const box = { top, height, view };
  Object.defineProperty(el, 'scrollTop', { get: () => box.top, set: (v: number) => (box.top = v) });
  Object.defineProperty(el, 'scrollHeight', { get: () => box.height });
  Object.defineProperty(el, 'clientHeight', { get: () => box.view });
  const scroll = () => el.dispatchEvent(new Event('scroll'));
  return {
    el,
    // The content shrinks by `by`: a view at the bottom is pulled up with it.
    shrink(by: number) {
      box.height -= by;
      box.top = Math.min(box.top, box.height - box.view);
      scroll();
    },
    growView(by: number) {
      box.view += by;
      box.top = Math.min(box.top, box.height - box.view);
      scroll();
    },
    scrollTo(next: number) {
      box.top = next;
      scroll();
    },
  };
}

describe('holding the bottom through a shrink', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // `libLets` is what StickToBottom's own check (a timer set before the list's) does with the move.
  it.each([
    { name: 'content shrinks under the view and the lock is dropped for it', locked: true, move: 'shrink', libLets: true, reader: false, held: 1 },
    { name: 'the view grows (the composer shrank) and the lock is dropped for it', locked: true, move: 'growView', libLets: true, reader: false, held: 1 },
    { name: 'the lock survives the shrink by itself', locked: true, move: 'shrink', libLets: false, reader: false, held: 0 },
    { name: 'the reader turns the wheel before the check', locked: true, move: 'shrink', libLets: true, reader: true, held: 0 },
    { name: 'the reader had let go of the bottom before', locked: false, move: 'shrink', libLets: false, reader: false, held: 0 },
    { name: 'the reader scrolls up away from the bottom', locked: true, move: 'scrollUp', libLets: true, reader: false, held: 0 },
  ])('$name', ({ locked, move, libLets, reader, held }) => {
    const scroller = fakeScroller(1400, 2000, 600);
    let lock = locked;
    const hold = vi.fn(() => {
      lock = true;
    });
    // StickToBottom listens first: its check is queued before the list's.
    scroller.el.addEventListener('scroll', () => {
      if (libLets) setTimeout(() => (lock = false), 1);
    });
    renderHook(() => useHoldBottomThroughShrink(scroller.el, () => lock, hold));
    if (move === 'shrink') scroller.shrink(12);
    else if (move === 'growView') scroller.growView(40);
    else scroller.scrollTo(1100);
    if (reader) scroller.el.dispatchEvent(new Event('wheel'));
    vi.runAllTimers();
    expect(hold).toHaveBeenCalledTimes(held);
    expect(lock).toBe(held > 0 ? true : locked && !libLets);
  });

  it('holds through each of several shrinks in a row, one per frame', () => {
    const scroller = fakeScroller(1400, 2000, 600);
    let lock = true;
    const hold = vi.fn(() => {
      lock = true;
    });
    scroller.el.addEventListener('scroll', () => setTimeout(() => (lock = false), 1));
    renderHook(() => useHoldBottomThroughShrink(scroller.el, () => lock, hold));
    for (let i = 0; i < 5; i++) scroller.shrink(12);
    vi.runAllTimers();
    expect(lock).toBe(true);
    expect(hold).toHaveBeenCalledTimes(5);
  });
});
