import type { Virtualizer } from '@tanstack/react-virtual';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { measureEntry } from './virtual-timeline';

// The parts of the virtualiser measureEntry reads: entry 0 measured at 120 px (unless nothing is measured yet), the rest estimated at 50.
function fakeInstance(measured: [string, number][] = [['k0', 120]]) {
  return {
    indexFromElement: (el: Element) => Number(el.getAttribute('data-index')),
    itemSizeCache: new Map(measured),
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

  it('does not read the layout of a row mounted again, nor of any row in the first render', () => {
    vi.stubGlobal('ResizeObserver', class {});
    const again = row(0, 999);
    const first = row(4, 999);
    const reads = [vi.spyOn(again, 'offsetHeight', 'get'), vi.spyOn(first, 'offsetHeight', 'get')];
    expect(measureEntry(again, undefined, fakeInstance())).toBe(120);
    expect(measureEntry(first, undefined, fakeInstance([]))).toBe(50);
    for (const read of reads) expect(read).not.toHaveBeenCalled();
  });

  it('reads the layout of a row mounted after the first render, so rows in view stay put', () => {
    vi.stubGlobal('ResizeObserver', class {});
    expect(measureEntry(row(4, 64), undefined, fakeInstance())).toBe(64);
  });

  it('reads the layout where no observer will report', () => {
    vi.stubGlobal('ResizeObserver', undefined);
    expect(measureEntry(row(4, 64), undefined, fakeInstance([]))).toBe(64);
  });
});
