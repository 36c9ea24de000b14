import { useEffect, useRef } from 'react';

import { API_401_EVENT } from './auth-transport';

export const SESSION_REFRESH_MS = 15_000;
export const FOCUS_REFRESH_GAP_MS = 3_000;
export const API_401_REFRESH_GAP_MS = 5_000;

/** While signed in: re-read the session every 15 s, on focus and after 401 answers. */
export function useSessionKeepalive(authenticated: boolean, refresh: () => Promise<void>): void {
  const lastTick = useRef(0);
  const last401 = useRef(Number.NEGATIVE_INFINITY);

  useEffect(() => {
    if (!authenticated) return;
    const run = () => {
      lastTick.current = Date.now();
      void refresh();
    };
    lastTick.current = Date.now();
    const timer = setInterval(run, SESSION_REFRESH_MS);
    const onFocus = () => {
      if (Date.now() - lastTick.current >= FOCUS_REFRESH_GAP_MS) run();
    };
    const onVisibility = () => {
      if (document.visibilityState === 'visible') onFocus();
    };
    const on401 = () => {
      if (Date.now() - last401.current < API_401_REFRESH_GAP_MS) return;
      last401.current = Date.now();
      void refresh();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener(API_401_EVENT, on401);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener(API_401_EVENT, on401);
    };
  }, [authenticated, refresh]);
}
