import type { Virtualizer } from '@tanstack/react-virtual';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { measureEntry } from './virtual-timeline';

// The parts of the virtualiser measureEntry reads: entry 0 measured at 120 px, the rest estimated at 50.
function fakeInstance() {
  return {
    indexFromElement: (el: Element) => Number(el.getAttribute('data-index')),
    itemSizeCache: new Map([['k0', 120]]),
    options: { getItemKey: (i: number) => `k${i}`, estimateSize: () => 50 },
  } as unknown as Virtualizer<HTMLElement, Element>;
}

function row(index: number, offsetHeight: number) {
  const el = document.createElement('div');
  el.setAttribute('data-index', String(index));
  Object.defineProperty(el, 'offsetHeight', { configurable: true, get: () => offsetHeight });
  return el;
}

const observed = (blockSize?: number) => ({ borderBoxSize: blockSize === undefined ? [] : [{ blockSize, inlineSize: 600 }] }) as unknown as ResizeObserverEntry;

describe('measureEntry', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('takes the observer report: its border box, else the laid-out height', () => {
    vi.stubGlobal('ResizeObserver', class {});
    expect(measureEntry(row(3, 999), observed(80.6), fakeInstance())).toBe(81);
    expect(measureEntry(row(3, 77), observed(), fakeInstance())).toBe(77);
  });

  it('does not read the layout of a row just mounted: measured height, else the estimate', () => {
    vi.stubGlobal('ResizeObserver', class {});
    const mounted = row(0, 999);
    const reads = vi.spyOn(mounted, 'offsetHeight', 'get');
    expect(measureEntry(mounted, undefined, fakeInstance())).toBe(120);
    expect(measureEntry(row(4, 999), undefined, fakeInstance())).toBe(50);
    expect(reads).not.toHaveBeenCalled();
  });

  it('reads the layout where no observer will report', () => {
    vi.stubGlobal('ResizeObserver', undefined);
    expect(measureEntry(row(4, 64), undefined, fakeInstance())).toBe(64);
  });
});
