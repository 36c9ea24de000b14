import { useEffect } from 'react';

/**
 * Runs `run` once, when the page is idle after its next frame (at most two
 * seconds later): work such as parsing a chunk that is wanted soon, but must
 * not hold the frames being drawn now. The engines without requestIdleCallback
 * (WebKitGTK among them) run it on the next task after that frame. `run` is
 * taken from the first render.
 */
export function useIdleAfterFirstFrame(run: () => void): void {
  useEffect(() => {
    let idle: number | undefined;
    const frame = requestAnimationFrame(() => {
      idle = typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 2_000 }) : window.setTimeout(run, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (idle === undefined) return;
      if (typeof cancelIdleCallback === 'function') cancelIdleCallback(idle);
      else clearTimeout(idle);
    };
    // Once, with the first render's work.
  }, []);
}
