import { useEffect } from 'react';

/**
 * Brings the focused message into view on the next frame whenever it, or the
 * number of messages, changes. `reveal` scrolls the list to the message's row
 * (mounting it if it lies outside the view) and answers whether the list
 * holds the message at all.
 */
export function useFocusScroll(focusId: string | null | undefined, messageCount: number, reveal: (messageId: string) => boolean): void {
  useEffect(() => {
    if (!focusId) return;
    const frame = requestAnimationFrame(() => void reveal(focusId));
    return () => cancelAnimationFrame(frame);
  }, [focusId, messageCount, reveal]);
}
