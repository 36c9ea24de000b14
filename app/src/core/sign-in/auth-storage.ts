import { safeGet, safeRemove, safeSet, windowStorage } from '../bridge/preferences';
import type { DesktopAuthSession } from './auth-types';

export const AUTH_TOKEN_KEY = 'tarnwell.desktopAuth.token';
/** The account the service last confirmed for the stored token (never the token itself). */
export const AUTH_ACCOUNT_KEY = 'tarnwell.desktopAuth.account';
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
  // The remembered account belongs to the token it was confirmed with.
  if (token.trim() !== readDesktopAuthToken()) safeRemove(windowStorage(), AUTH_ACCOUNT_KEY);
  if (token.trim()) safeSet(windowStorage(), AUTH_TOKEN_KEY, token.trim());
  else safeRemove(windowStorage(), AUTH_TOKEN_KEY);
}

export function clearDesktopAuthToken(): void {
  safeRemove(windowStorage(), AUTH_TOKEN_KEY);
  safeRemove(windowStorage(), AUTH_ACCOUNT_KEY);
}

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/**
 * Remembers the account of a session the service confirmed, when it carries
 * the stored token; a start draws it while that token is checked again.
 */
export function writeStoredAccount(session: DesktopAuthSession): void {
  const token = typeof session.token === 'string' ? session.token.trim() : '';
  if (!session.authenticated || !token || token !== readDesktopAuthToken()) return;
  const account = {
    user: { displayName: text(session.user?.displayName), phone: text(session.user?.phone), email: text(session.user?.email) },
    organization: { name: text(session.organization?.name) },
    provider: text(session.provider),
  };
  safeSet(windowStorage(), AUTH_ACCOUNT_KEY, JSON.stringify(account));
}

export function forgetStoredAccount(): void {
  safeRemove(windowStorage(), AUTH_ACCOUNT_KEY);
}

/** The session the stored token and the remembered account make, not yet confirmed; none without both. */
export function readStoredSession(): DesktopAuthSession | undefined {
  const token = readDesktopAuthToken();
  const raw = safeGet(windowStorage(), AUTH_ACCOUNT_KEY);
  if (!token || !raw) return undefined;
  let account: unknown;
  try {
    account = JSON.parse(raw);
  } catch {
    return undefined;
  }
  if (!account || typeof account !== 'object') return undefined;
  const { user, organization, provider } = account as Record<string, unknown>;
  const fields = (value: unknown) => (value && typeof value === 'object' ? (value as Record<string, unknown>) : {});
  return {
    authenticated: true,
    token,
    user: { displayName: text(fields(user).displayName), phone: text(fields(user).phone), email: text(fields(user).email) },
    organization: { name: text(fields(organization).name) },
    provider: text(provider),
  };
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
