import { useEffect, useState } from 'react';

export const ARMING_DELAY_MS = 400;

/**
 * False until `delayMs` have passed since `key` was first shown; a new key
 * starts the wait again, so a card never takes a click meant for the one before.
 */
export function useArming(key: string, delayMs = ARMING_DELAY_MS): boolean {
  const [armedKey, setArmedKey] = useState<string | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => setArmedKey(key), delayMs);
    return () => clearTimeout(timer);
  }, [key, delayMs]);
  return armedKey === key;
}
