// One smoother per text block, kept across renders and driven by the
// browser's animation frames; its pending frame is cancelled on unmount.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

import { createTextSmoother, type FrameClock, type SmoothOptions, type TextSmoother } from './text-smoother';

const animationFrameClock: FrameClock = {
  now: () => performance.now(),
  requestFrame: (callback) => requestAnimationFrame(() => callback()),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
};

export function useSmoothStreamingText(text: string, { sourceKey, streaming }: SmoothOptions): string {
  const [shown, setShown] = useState(text);
  const smootherRef = useRef<TextSmoother | null>(null);
  if (!smootherRef.current) smootherRef.current = createTextSmoother(animationFrameClock, setShown);
  const smoother = smootherRef.current;

  // Layout effect: a small burst or a reset is shown in the same paint.
  useLayoutEffect(() => {
    setShown(smoother.update(text, { sourceKey, streaming }));
  }, [smoother, text, sourceKey, streaming]);

  useEffect(() => () => smoother.dispose(), [smoother]);

  return shown;
}
