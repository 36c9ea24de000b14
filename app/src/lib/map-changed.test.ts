// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { changedPlaces, mapChanged, noteInPlace } from './map-changed';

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

  it.each<[string, Item[], Item[]]>([
    ['one item replaced in place', [a, b, c], [a, b2, c]],
    ['an item added', [a, b], [a, b, c]],
    ['an item removed', [a, b, c], [a, c]],
  ])('hands back the list itself while every item maps to itself: %s', (_name, before, after) => {
    const first = mapChanged(null, null, before, (item) => item);
    expect(first).toBe(before);
    expect(mapChanged(before, first, after, (item) => item)).toBe(after);
    // One item that maps to another object: a new list.
    const copyB2 = (item: Item) => (item === b2 ? { ...item } : item);
    const mixed = mapChanged(before, first, after, copyB2);
    expect(mixed === after).toBe(!after.includes(b2));
    expect(mixed.map((item) => item.id)).toEqual(after.map((item) => item.id));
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

describe('changedPlaces of lists noted as edited in place', () => {
  /** A list that counts the reads of its items. */
  const counted = (items: Item[]) => {
    const reads = { count: 0 };
    const list = new Proxy(items, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads.count += 1;
        return Reflect.get(target, key, receiver);
      },
    });
    return { list, reads };
  };

  it('answers from the notes, through a chain of edits, without reading the items', () => {
    const first = [a, b, c];
    const { list: second } = counted([a, b2, c]);
    noteInPlace(first, second, [1]);
    const { list: third, reads } = counted([a, b2, b]);
    noteInPlace(second, third, [2]);
    expect(changedPlaces(first, third, 4)).toEqual([1, 2]);
    expect(changedPlaces(second, third, 4)).toEqual([2]);
    expect(changedPlaces(first, third, 1)).toBeNull();
    expect(reads.count).toBe(0);
  });

  it('compares the lists when the notes do not lead back to the list asked about', () => {
    const noted = noteInPlace([a, b, c], [a, b2, c], [1]);
    expect(changedPlaces([b2, b, c], noted, 4)).toEqual([0, 1]);
  });
});
