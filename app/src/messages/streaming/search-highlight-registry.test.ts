import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { SEARCH_HIGHLIGHT_NAME, setRowHighlight } from './search-highlight-registry';

let constructed = 0;
class CountingHighlight extends Set<Range> {
  constructor(...ranges: Range[]) {
    super(ranges);
    constructed += 1;
  }
}

const registry = new Map<string, CountingHighlight>();
const range = () => document.createRange();
const current = () => registry.get(SEARCH_HIGHLIGHT_NAME);

describe('setRowHighlight', () => {
  beforeEach(() => {
    constructed = 0;
    registry.clear();
    Object.assign(globalThis, { CSS: { highlights: registry }, Highlight: CountingHighlight });
  });
  afterEach(() => {
    for (const key of ['a', 'b', 'c']) setRowHighlight(key, []);
    delete (globalThis as { CSS?: unknown }).CSS;
    delete (globalThis as { Highlight?: unknown }).Highlight;
  });

  it('keeps one highlight and changes only the updated row’s ranges in it', () => {
    const [a1, b1, b2, c1] = [range(), range(), range(), range()];
    setRowHighlight('a', [a1]);
    const highlight = current();
    setRowHighlight('b', [b1]);
    setRowHighlight('c', [c1]);
    setRowHighlight('b', [b2]);
    expect(constructed).toBe(1);
    expect(current()).toBe(highlight);
    expect([...highlight!]).toEqual([a1, c1, b2]);
    setRowHighlight('a', []);
    setRowHighlight('c', []);
    expect([...current()!]).toEqual([b2]);
    setRowHighlight('b', []);
    expect(registry.has(SEARCH_HIGHLIGHT_NAME)).toBe(false);
  });

  it('registers a new highlight holding every row when the page dropped its own', () => {
    const [a1, b1] = [range(), range()];
    setRowHighlight('a', [a1]);
    registry.clear();
    setRowHighlight('b', [b1]);
    expect([...current()!]).toEqual([a1, b1]);
  });
});
