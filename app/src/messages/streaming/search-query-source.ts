// The timeline's search text as a small store: matching rows read it in their
// highlight effect and follow its changes, so a keystroke that leaves a row's
// match state alone does not render the row again.
import { createContext } from 'react';

export interface SearchQuerySource {
  get(): string;
  set(query: string): void;
  /** Calls back after every change; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export function createSearchQuerySource(initial = ''): SearchQuerySource {
  let query = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => query,
    set(next) {
      if (next === query) return;
      query = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Outside a timeline nothing is searched. */
export const SearchQueryContext = createContext<SearchQuerySource>(createSearchQuerySource());
