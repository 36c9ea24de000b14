// While a reply streams, each delta changes the timeline's entries in place:
// the same keys in the same order, one entry (the reply's) replaced. The list
// keeps laying out the entries it was handed when the keys last changed, and
// the replaced entries reach their rows through this store, keyed by entry:
// a delta renders the reply's row, not the list and its virtualiser.
import { createContext, useCallback, useContext, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';

import { inPlaceEditOf } from '@/lib/map-changed';

import type { TimelineEntry } from './timeline-rows';

interface Latest {
  /** The entry the list laid out. */
  base: TimelineEntry;
  entry: TimelineEntry;
}

export class LiveEntries {
  private readonly latest = new Map<string, Latest>();
  private readonly listeners = new Map<string, Set<() => void>>();

  /** The newest version of a laid-out entry; the entry itself when it has none. */
  read(entry: TimelineEntry): TimelineEntry {
    const latest = this.latest.get(entry.key);
    return latest && latest.base === entry ? latest.entry : entry;
  }

  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (!set.size) this.listeners.delete(key);
    };
  }

  publish(base: TimelineEntry, entry: TimelineEntry): void {
    if (this.read(base) === entry) return;
    this.latest.set(entry.key, { base, entry });
    this.listeners.get(entry.key)?.forEach((listener) => listener());
  }

  /** The list laid out new entries: the versions of the old ones are of no use. */
  clear(): void {
    this.latest.clear();
  }
}

export const LiveEntriesContext = createContext<LiveEntries | null>(null);

const noSubscription = () => () => {};

/** The newest version of the entry the list laid out (the entry itself outside a live list). */
export function useLiveEntry(entry: TimelineEntry): TimelineEntry {
  const live = useContext(LiveEntriesContext);
  const key = entry.key;
  const subscribe = useCallback((listener: () => void) => live!.subscribe(key, listener), [live, key]);
  return useSyncExternalStore(live ? subscribe : noSubscription, () => (live ? live.read(entry) : entry));
}

interface Shown {
  layout: readonly TimelineEntry[];
  latest: readonly TimelineEntry[];
}

/**
 * The entries for the list to lay out (the same array while entries change
 * only in place) and the store its rows read their newest entries from.
 */
export function useLiveEntries(entries: readonly TimelineEntry[]): { layout: readonly TimelineEntry[]; live: LiveEntries } {
  const [live] = useState(() => new LiveEntries());
  const shown = useRef<Shown | null>(null);
  const previous = shown.current;
  // An entries list noted as made in place (`noteInPlace`) keeps the keys and their order.
  const inPlace = previous !== null && (previous.latest === entries || inPlaceEditOf(entries)?.from === previous.latest);
  const layout = inPlace ? previous.layout : entries;
  // After the commit, before the frame is painted: the replaced entries' rows render with their new entries.
  useLayoutEffect(() => {
    const before = shown.current;
    shown.current = { layout, latest: entries };
    if (!before || before.layout !== layout) return live.clear();
    if (before.latest === entries) return;
    for (const at of inPlaceEditOf(entries)?.at ?? []) live.publish(layout[at], entries[at]);
  }, [live, layout, entries]);
  return { layout, live };
}
