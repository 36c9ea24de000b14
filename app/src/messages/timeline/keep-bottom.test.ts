import { describe, expect, it } from 'vitest';

import { keepBottom } from './virtual-timeline';

// A scroller 800 px high over 5,000 px of content: the bottom is at 4,200.
const scroller = { scrollHeight: 5000, clientHeight: 800 } as Element;

describe('keepBottom', () => {
  // [case, offset the list starts from, its correction, held at the bottom, where the view goes]
  const cases: [string, number, number | undefined, boolean, number | undefined][] = [
    ['held: an entry measured smaller leaves the view at the bottom', 4200, -120, true, 4200],
    ['held, still animating down: the view goes to the bottom, not up', 4100, -50, true, 4200],
    ['held: a growth is followed as the list asks', 4200, 90, true, 4290],
    ['a reader above the bottom: the correction keeps what they read in place', 3000, -120, false, 2880],
    ['a command without a correction is left alone', 1000, undefined, true, undefined],
  ];
  it.each(cases)('%s', (_, offset, adjustments, held, landing) => {
    const kept = keepBottom(scroller, offset, adjustments, held);
    expect(kept === undefined ? undefined : offset + kept).toBe(landing);
  });
});
