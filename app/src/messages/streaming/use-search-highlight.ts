// Marks the query inside one timeline row through the page's custom
// highlight, without touching the row's DOM. Recomputed on the next frame
// after the query or the row's content changes, and while a matching row's
// text keeps changing underneath (streaming text reveals between renders).
import { useContext, useEffect, useId, type RefObject } from 'react';

import { searchHighlightRanges } from './search-highlight';
import { searchHighlightSupported, setRowHighlight } from './search-highlight-registry';
import { SearchQueryContext } from './search-query-source';

/** Keeps the row's ranges of `query` up to date until the returned stop is called. */
function watchRow(row: HTMLElement, rowKey: string, query: string): () => void {
  if (!query.trim()) {
    setRowHighlight(rowKey, []);
    return () => {};
  }
  let frame = 0;
  const schedule = () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => setRowHighlight(rowKey, searchHighlightRanges(row, query)));
  };
  schedule();
  const observer = typeof MutationObserver === 'function' ? new MutationObserver(schedule) : null;
  observer?.observe(row, { subtree: true, childList: true, characterData: true });
  return () => {
    cancelAnimationFrame(frame);
    observer?.disconnect();
  };
}

/**
 * Marks the enclosing timeline's query in a matching row, following the query
 * without rendering the row; `contentKey` changes whenever the row's content does.
 */
export function useTimelineSearchHighlight(rowRef: RefObject<HTMLElement | null>, matching: boolean, contentKey: unknown): void {
  const source = useContext(SearchQueryContext);
  const rowKey = useId();
  useEffect(() => {
    const row = rowRef.current;
    if (!row || !searchHighlightSupported()) return;
    if (!matching) return watchRow(row, rowKey, '');
    let stop = watchRow(row, rowKey, source.get());
    const unsubscribe = source.subscribe(() => {
      stop();
      stop = watchRow(row, rowKey, source.get());
    });
    return () => {
      unsubscribe();
      stop();
    };
  }, [rowRef, rowKey, matching, contentKey, source]);
  // The old ranges stay until the new ones are ready, so a streaming row does not flicker.
  useEffect(() => () => setRowHighlight(rowKey, []), [rowKey]);
}
