import { useEffect, useState } from 'react';

export const syncIndicatorDelayMs = 1000;

interface Readiness {
  key: string | null;
  ready: boolean;
}

/** True once the same non-null key has held for the delay; any change of key, even back to an earlier one, starts the wait again. */
export function useSyncReady(key: string | null, delayMs = syncIndicatorDelayMs): boolean {
  const [readiness, setReadiness] = useState<Readiness>({ key, ready: false });
  if (readiness.key !== key) setReadiness({ key, ready: false });

  useEffect(() => {
    if (key === null) return;
    const timer = setTimeout(() => setReadiness((current) => (current.key === key ? { key, ready: true } : current)), delayMs);
    return () => clearTimeout(timer);
  }, [key, delayMs]);

  return key !== null && readiness.key === key && readiness.ready;
}
