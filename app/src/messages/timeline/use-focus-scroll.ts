import { useEffect, type RefObject } from 'react';

const escapeId = (id: string) => (typeof CSS !== 'undefined' && typeof CSS.escape === 'function' ? CSS.escape(id) : id.replace(/["\\]/g, '\\$&'));

/** The row of a message: its own row, or the cluster that lists it among its ids. */
export function findMessageRow(root: ParentNode, id: string): Element | null {
  const escaped = escapeId(id);
  return root.querySelector(`[data-message-id="${escaped}"], [data-message-ids~="${escaped}"]`);
}

/**
 * Brings the focused message to the centre on the next frame whenever it, or
 * the number of messages, changes. `release` lets go of the stick-to-bottom
 * lock first: otherwise the next growth of the list (a streaming reply, rows
 * laid out as they come into view) would pull the view back to the bottom.
 */
export function useFocusScroll(
  rootRef: RefObject<HTMLElement | null>,
  focusId: string | null | undefined,
  messageCount: number,
  release: () => void = () => {},
): void {
  useEffect(() => {
    if (!focusId) return;
    const frame = requestAnimationFrame(() => {
      const row = rootRef.current ? findMessageRow(rootRef.current, focusId) : null;
      if (!row) return;
      release();
      row.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
    });
    return () => cancelAnimationFrame(frame);
  }, [rootRef, focusId, messageCount, release]);
}
