import { createContext, useContext } from 'react';

import type { AuthContextValue } from './use-desktop-auth-controller';

export const AuthContext = createContext<AuthContextValue | null>(null);

export const AuthProvider = AuthContext.Provider;

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth() must be used within AuthProvider.');
  return value;
}
