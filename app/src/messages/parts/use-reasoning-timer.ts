import { useEffect, useRef, useState } from 'react';

export interface ReasoningTimer {
  /** Whole seconds spent streaming while shown, rounded up; null when it never streamed here. */
  seconds: number | null;
  open: boolean;
  setOpen(open: boolean): void;
}

const AUTO_CLOSE_MS = 1000;

/** Measures the streaming time and closes the block once, a second after streaming is first seen over. */
export function useReasoningTimer(streaming: boolean): ReasoningTimer {
  const [open, setOpen] = useState(true);
  const [seconds, setSeconds] = useState<number | null>(null);
  const startedAt = useRef<number | null>(null);
  const closed = useRef(false);

  useEffect(() => {
    if (streaming) {
      startedAt.current ??= Date.now();
      return;
    }
    if (startedAt.current !== null) {
      setSeconds(Math.ceil((Date.now() - startedAt.current) / 1000));
      startedAt.current = null;
    }
    if (closed.current) return;
    const timer = setTimeout(() => {
      closed.current = true;
      setOpen(false);
    }, AUTO_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [streaming]);

  return { seconds, open, setOpen };
}
