import { useEffect, useState } from 'react';

/**
 * True for one frame (and a zero-delay timer) after the shown session changes,
 * so the timeline is built anew instead of morphing one session into another.
 * A further change restarts the wait.
 */
export function useSessionSwitching(sessionId: string | null): boolean {
  const [shown, setShown] = useState(sessionId);
  const [switching, setSwitching] = useState(false);

  if (shown !== sessionId) {
    setShown(sessionId);
    if (shown || sessionId) setSwitching(true);
  }

  useEffect(() => {
    if (!switching) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setSwitching(false), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [switching, sessionId]);

  return switching;
}
