import { useEffect } from 'react';

const READER_INPUT = ['wheel', 'keydown', 'pointerdown', 'touchstart'] as const;

/**
 * Keeps the bottom lock when the view, held at the bottom, is moved up by the
 * bottom itself: the content shrank (entries measured smaller than guessed as
 * a session opens) or the view grew. StickToBottom tells such a move from the
 * reader's by the resize it learns of in the same frame and forgets a frame
 * later. When frames come late on a busy machine, its check of a move can run
 * after that: it takes the move for the reader's and lets go of the bottom
 * while the view rests on it, and the prompt sent next and its reply are then
 * not followed. A reader scrolling up leaves the bottom; a move up that ends
 * on it is never the reader's, so the lock is taken again, unless the reader
 * turned the wheel, pressed a key or took the scrollbar in the meantime.
 */
export function useHoldBottomThroughShrink(scroller: HTMLElement | null, lockedToBottom: () => boolean, hold: () => void): void {
  useEffect(() => {
    if (!scroller) return;
    const atBottom = () => scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight <= 1;
    let lastTop = scroller.scrollTop;
    let readerInputs = 0;
    const timers = new Set<number>();
    const onReader = () => {
      readerInputs += 1;
    };
    const onScroll = () => {
      const top = scroller.scrollTop;
      const movedUp = top < lastTop - 0.5;
      lastTop = top;
      if (!movedUp || !atBottom() || !lockedToBottom()) return;
      const inputs = readerInputs;
      // Set after StickToBottom's own check of this move (a timer of the same delay), so it runs after it.
      const timer = window.setTimeout(() => {
        timers.delete(timer);
        if (!lockedToBottom() && atBottom() && readerInputs === inputs) hold();
      }, 1);
      timers.add(timer);
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    for (const type of READER_INPUT) scroller.addEventListener(type, onReader, { passive: true });
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      for (const type of READER_INPUT) scroller.removeEventListener(type, onReader);
      for (const timer of timers) window.clearTimeout(timer);
    };
  }, [scroller, lockedToBottom, hold]);
}
