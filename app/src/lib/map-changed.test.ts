// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { changedPlaces, mapChanged } from './map-changed';

type Item = { id: string };
const a: Item = { id: 'a' };
const b = { id: 'b' };
const c = { id: 'c' };
const b2 = { id: 'b' };

describe('mapChanged', () => {
  it.each<[string, Item[], Item[], string[], boolean]>([
    ['one item replaced in place', [a, b, c], [a, b2, c], ['b'], false],
    ['an item added at the end', [a, b], [a, b, c], ['c'], false],
    ['an item added at the start', [b, c], [a, b, c], ['a'], false],
    ['an item removed', [a, b, c], [a, c], [], false],
    ['nothing changed (a new array)', [a, b, c], [a, b, c], [], true],
  ])('%s', (_name, before, after, mappedAgain, same) => {
    const calls: string[] = [];
    const map = (item: { id: string }) => (calls.push(item.id), { of: item });
    const first = mapChanged(null, null, before, map);
    calls.length = 0;
    const next = mapChanged(before, first, after, map);
    expect(calls).toEqual(mappedAgain);
    expect(next.map((out) => out.of)).toEqual(after);
    after.forEach((item, i) => {
      const at = before.indexOf(item);
      if (at >= 0) expect(next[i]).toBe(first[at]);
    });
    expect(next === first).toBe(same);
  });

  it('keeps the previous output when a new version maps to the same value', () => {
    const first = mapChanged(null, null, [a, b], (item) => item.id);
    expect(mapChanged([a, b], first, [a, b2], (item) => item.id)).toBe(first);
  });
});

describe('changedPlaces', () => {
  it.each<[string, Item[], Item[], number[] | null]>([
    ['nothing changed (a new array)', [a, b, c], [a, b, c], []],
    ['one item replaced in place', [a, b, c], [a, b2, c], [1]],
    ['two items replaced, at the ends', [a, b, c], [b2, b, a], [0, 2]],
    ['more items replaced than the limit', [a, b, c], [b2, c, a], null],
    ['an item added', [a, b], [a, b, c], null],
    ['an item removed', [a, b, c], [a, b], null],
  ])('%s', (_name, before, after, places) => {
    expect(changedPlaces(before, after, 2)).toEqual(places);
  });
});
