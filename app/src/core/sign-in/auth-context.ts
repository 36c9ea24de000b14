import { createContext, useContext, useSyncExternalStore } from 'react';

import type { AuthSnapshot } from './auth-controller';
import type { AuthContextValue } from './use-desktop-auth-controller';

export const AuthContext = createContext<AuthContextValue | null>(null);

export const AuthProvider = AuthContext.Provider;

/**
 * The sign-in state as a store that never changes identity. Every check's
 * answer changes the context's value, which redraws each reader of `useAuth`;
 * the shell and the session screen read one field each through this store
 * instead, and redraw only when that field changes (a confirmed session at
 * start-up arrives while the shell draws its first frames).
 */
export interface AuthStore {
  subscribe: (listener: () => void) => () => void;
  getSnapshot: () => AuthSnapshot;
  logout: () => Promise<void>;
}

export const AuthStoreContext = createContext<AuthStore | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth() must be used within AuthProvider.');
  return value;
}

export function useAuthStore(): AuthStore {
  const store = useContext(AuthStoreContext);
  if (!store) throw new Error('useAuthStore() must be used within AuthStoreContext.');
  return store;
}

/** One field of the sign-in state; the caller redraws only when it changes (compared with Object.is). */
export function useAuthSelector<T>(select: (snapshot: AuthSnapshot) => T): T {
  const store = useAuthStore();
  return useSyncExternalStore(store.subscribe, () => select(store.getSnapshot()));
}
