import { useEffect, useState } from 'react';

export const syncIndicatorDelayMs = 1000;

/** True once the same non-null key has held for the delay; any new key starts the wait again. */
export function useSyncReady(key: string | null, delayMs = syncIndicatorDelayMs): boolean {
  const [readyKey, setReadyKey] = useState<string | null>(null);
  useEffect(() => {
    if (key === null) return;
    const timer = setTimeout(() => setReadyKey(key), delayMs);
    return () => clearTimeout(timer);
  }, [key, delayMs]);
  return key !== null && readyKey === key;
}
