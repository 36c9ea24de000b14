import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';

import { ARMING_DELAY_MS } from '@/messages/cards/use-arming';

/**
 * False from any change of `root`'s layout (its size or its parent's, which a
 * notice above it changes; rows added or removed inside it; a scroll that
 * carries it; the window's size) until it has kept
 * still for `delayMs`: a button that has just moved under a resting pointer
 * takes no press meant for what stood there before. Without ResizeObserver
 * (no layout to watch) it is always true.
 */
export function useStillLayout(root: RefObject<HTMLElement | null>, delayMs = ARMING_DELAY_MS): boolean {
  const [still, setStill] = useState(() => typeof ResizeObserver === 'undefined');
  useEffect(() => {
    const element = root.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const moved = () => {
      setStill(false);
      clearTimeout(timer);
      timer = setTimeout(() => setStill(true), delayMs);
    };
    // Only a scroll that carries the panel along moves it (not one of the page behind a dialog).
    const scrolled = (event: Event) => {
      const target = event.target;
      if (target === document || target === window || (target instanceof Node && target.contains(element))) moved();
    };
    const observer = new ResizeObserver(moved);
    observer.observe(element);
    if (element.parentElement) observer.observe(element.parentElement);
    // Rows added or taken away inside it move the rows below them even when
    // its size stays (a value included moves from one list to another): the
    // second click of a double click must not press the row that moved up.
    const rows = new MutationObserver(moved);
    rows.observe(element, { childList: true, subtree: true });
    window.addEventListener('scroll', scrolled, true);
    window.addEventListener('resize', moved);
    return () => {
      clearTimeout(timer);
      observer.disconnect();
      rows.disconnect();
      window.removeEventListener('scroll', scrolled, true);
      window.removeEventListener('resize', moved);
    };
  }, [root, delayMs]);
  return still;
}

/**
 * Pointer handlers for a panel: a click lands on the button that was under
 * the pointer when it was pressed. When the content moves between press and
 * release while the pointer stays where it was, the browser gives the click
 * to neither button; the pressed one is clicked instead.
 */
export function usePressedButtonClick() {
  const pressed = useRef<{ button: HTMLButtonElement; x: number; y: number } | null>(null);
  return {
    onPointerDownCapture: (event: ReactPointerEvent<HTMLElement>) => {
      const button = (event.target as Element | null)?.closest?.('button') ?? null;
      pressed.current = button ? { button, x: event.clientX, y: event.clientY } : null;
    },
    onPointerUpCapture: (event: ReactPointerEvent<HTMLElement>) => {
      const press = pressed.current;
      pressed.current = null;
      if (!press || event.clientX !== press.x || event.clientY !== press.y) return;
      const under = (event.target as Element | null)?.closest?.('button') ?? null;
      if (under === press.button || press.button.disabled || !press.button.isConnected) return;
      press.button.click();
    },
  };
}
