import { safeGet, safeRemove, safeSet, windowStorage } from '../bridge/preferences';

export const AUTH_TOKEN_KEY = 'tarnwell.desktopAuth.token';
export const AUTH_INSTANCE_KEY = 'tarnwell.desktopAuth.instanceId';
export const AUTH_INVALIDATED_EVENT = 'tarnwell:desktop-auth-invalidated';

export interface AuthInvalidatedDetail {
  source: 'readSession' | 'logout' | 'transfer';
  reason: 'unauthorized' | 'cleared';
}

export function readDesktopAuthToken(): string | undefined {
  return safeGet(windowStorage(), AUTH_TOKEN_KEY)?.trim() || undefined;
}

export function writeDesktopAuthToken(token: unknown): void {
  if (typeof token !== 'string') return;
  if (token.trim()) safeSet(windowStorage(), AUTH_TOKEN_KEY, token.trim());
  else safeRemove(windowStorage(), AUTH_TOKEN_KEY);
}

export function clearDesktopAuthToken(): void {
  safeRemove(windowStorage(), AUTH_TOKEN_KEY);
}

function newInstanceId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  let suffix = '';
  for (let i = 0; i < 8; i += 1) suffix += Math.floor(Math.random() * 36).toString(36);
  return `desktop-${Date.now().toString(36)}-${suffix}`;
}

export function readDesktopInstanceId(): string {
  const storage = windowStorage();
  const stored = safeGet(storage, AUTH_INSTANCE_KEY)?.trim();
  if (stored) return stored;
  const created = newInstanceId();
  safeSet(storage, AUTH_INSTANCE_KEY, created);
  return created;
}

export function raiseAuthInvalidated(detail: AuthInvalidatedDetail): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent<AuthInvalidatedDetail>(AUTH_INVALIDATED_EVENT, { detail }));
}
