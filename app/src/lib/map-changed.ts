// Maps a list that changes a few items at a time (a session's messages as a
// reply streams): items that are the same objects as last time keep their
// mapped value, so the work and the new objects follow what changed.

/**
 * `next.map(map)`, taking the value mapped last time for every item that is
 * the same object as an item of `previous`; `previousOut` itself when every
 * mapped value is the same as before.
 */
export function mapChanged<T, U>(previous: readonly T[] | null, previousOut: readonly U[] | null, next: readonly T[], map: (item: T) => U): readonly U[] {
  if (!previous || !previousOut || previous.length !== previousOut.length) return next.map(map);
  if (previous === next) return previousOut;
  let byItem: Map<T, U> | null = null;
  let changed = previous.length !== next.length;
  const out = new Array<U>(next.length);
  for (let i = 0; i < next.length; i++) {
    const item = next[i];
    if (previous[i] === item) {
      out[i] = previousOut[i];
      continue;
    }
    if (previous.length === next.length) {
      // The same places: a new version of the item there.
      out[i] = map(item);
      changed ||= out[i] !== previousOut[i];
      continue;
    }
    // Items moved (some added or removed before them): find them by object.
    byItem ??= new Map(previous.map((old, at) => [old, previousOut[at]]));
    out[i] = byItem.has(item) ? byItem.get(item)! : map(item);
  }
  return changed ? out : previousOut;
}

/**
 * The places where `next` holds another object than `previous`, in order;
 * null when the lists differ in length or in more than `limit` places. It
 * compares references only and allocates nothing for an unchanged list.
 */
export function changedPlaces<T>(previous: readonly T[], next: readonly T[], limit: number): number[] | null {
  if (previous.length !== next.length) return null;
  let places: number[] | null = null;
  for (let i = 0; i < next.length; i++) {
    if (previous[i] === next[i]) continue;
    places ??= [];
    if (places.length === limit) return null;
    places.push(i);
  }
  return places ?? [];
}
