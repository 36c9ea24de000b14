// Maps a list that changes a few items at a time (a session's messages as a
// reply streams): items that are the same objects as last time keep their
// mapped value, so the work and the new objects follow what changed.

/**
 * `next.map(map)`, taking the value mapped last time for every item that is
 * the same object as an item of `previous`; `previousOut` itself when every
 * mapped value is the same as before, and `next` itself when every item maps
 * to itself.
 */
export function mapChanged<T, U>(previous: readonly T[] | null, previousOut: readonly U[] | null, next: readonly T[], map: (item: T) => U): readonly U[] {
  if (!previous || !previousOut || previous.length !== previousOut.length) return itselfWhenSame(next, next.map(map));
  if (previous === next) return previousOut;
  // Every item mapped to itself (the output was the list): while the items changed in place map to themselves too, so does the new list, with no copy.
  if ((previousOut as unknown) === previous) {
    const places = changedPlaces(previous, next, IN_PLACE_LIMIT);
    if (places && places.every((i) => (map(next[i]) as unknown) === next[i])) return next as unknown as readonly U[];
  }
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
  return changed ? itselfWhenSame(next, out) : previousOut;
}

/** Items changed in place that `mapChanged` checks one by one; more, and it maps the list. */
const IN_PLACE_LIMIT = 4;

/** `list` itself when every mapped value is its item (an identity map), else `out`. */
function itselfWhenSame<T, U>(list: readonly T[], out: readonly U[]): readonly U[] {
  for (let i = 0; i < list.length; i++) if ((out[i] as unknown) !== list[i]) return out;
  return list as unknown as readonly U[];
}

/** A list made from another by replacing items in place: where, and from which list. */
interface InPlaceEdit {
  from: readonly unknown[];
  at: readonly number[];
}

const inPlaceEdits = new WeakMap<readonly unknown[], InPlaceEdit>();

/**
 * Notes that `next` is `from` with the items at `at` replaced (the same
 * length, every other item the same object), so `changedPlaces` answers for
 * it without comparing the lists. Returns `next`.
 */
export function noteInPlace<L extends readonly unknown[]>(from: readonly unknown[], next: L, at: readonly number[]): L {
  inPlaceEdits.set(next, { from, at });
  return next;
}

/** How `list` was made in place from another, when it was noted (`noteInPlace`). */
export function inPlaceEditOf(list: readonly unknown[]): InPlaceEdit | undefined {
  return inPlaceEdits.get(list);
}

/** Edits followed back from a list to one it was made from, before the lists are compared instead. */
const EDIT_CHAIN = 8;

/** The places edited from `previous` to `next` as the notes tell them; null when they do not lead back to it. */
function notedPlaces(previous: readonly unknown[], next: readonly unknown[]): number[] | null {
  let places: number[] | null = null;
  let list = next;
  for (let step = 0; step < EDIT_CHAIN; step++) {
    const edit = inPlaceEdits.get(list);
    if (!edit) return null;
    places = places ? [...places, ...edit.at.filter((i) => !places!.includes(i))] : [...edit.at];
    if (edit.from === previous) return places;
    list = edit.from;
  }
  return null;
}

/**
 * The places where `next` holds another object than `previous`, in order;
 * null when the lists differ in length or in more than `limit` places. A list
 * noted as made in place from `previous` is answered from the note; any other
 * is compared by reference, with no allocation for an unchanged list.
 */
export function changedPlaces<T>(previous: readonly T[], next: readonly T[], limit: number): number[] | null {
  if (previous.length !== next.length) return null;
  if (previous === next) return [];
  const noted = notedPlaces(previous, next);
  if (noted) return noted.length > limit ? null : noted.sort((x, y) => x - y);
  let places: number[] | null = null;
  for (let i = 0; i < next.length; i++) {
    if (previous[i] === next[i]) continue;
    places ??= [];
    if (places.length === limit) return null;
    places.push(i);
  }
  return places ?? [];
}
