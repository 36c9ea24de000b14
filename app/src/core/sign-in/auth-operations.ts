// Sign-in operations over the client, with the stored token.
import { markStartup } from '../startup/startup-marks';
import { createDesktopAuthClient } from './auth-client';
import { clearDesktopAuthToken, raiseAuthInvalidated, readDesktopAuthToken, writeDesktopAuthToken } from './auth-storage';
import { DesktopAuthApiError } from './auth-transport';
import type { DesktopAuthSession, ExchangeAnswer } from './auth-types';

export const SERVICE_UNAVAILABLE_TEXT = '登录服务暂时不可用，请稍后重试或联系管理员。';

export async function listAuthProviders(baseUrl: string): Promise<unknown> {
  const answer = await createDesktopAuthClient({ baseUrl }).listProviders();
  return Array.isArray(answer.items) ? answer.items : [];
}

export async function exchangeAuthGrant(baseUrl: string, grant: string): Promise<ExchangeAnswer> {
  const answer = await createDesktopAuthClient({ baseUrl }).exchangeGrant(grant);
  writeDesktopAuthToken(answer.token);
  return answer;
}

export async function completeDesktopLoginAttempt(baseUrl: string, attemptId: string, pollSecret: string): Promise<ExchangeAnswer> {
  const answer = await createDesktopAuthClient({ baseUrl }).exchangeDesktopAttempt(attemptId, pollSecret);
  writeDesktopAuthToken(answer.token);
  return answer;
}

export async function readDesktopAuthSession(baseUrl: string): Promise<DesktopAuthSession> {
  const token = readDesktopAuthToken();
  const session = await createDesktopAuthClient({ baseUrl, token }).readSession();
  if (!session.authenticated && token) {
    clearDesktopAuthToken();
    raiseAuthInvalidated({ source: 'readSession', reason: 'unauthorized' });
  }
  return session;
}

export interface EarlyAuthCheck {
  session: Promise<DesktopAuthSession>;
  providers: Promise<unknown>;
}

let early: (EarlyAuthCheck & { baseUrl: string; token: string }) | null = null;

/**
 * Sends the first session check and provider list as the page starts, before
 * anything renders; the gate's first check takes them instead of asking again.
 * Answers the session check, or null when none was sent.
 */
export function startEarlyAuthCheck(baseUrl: string): Promise<DesktopAuthSession> | null {
  const token = readDesktopAuthToken();
  if (!baseUrl.trim() || !token) return null;
  const check = { baseUrl, token, session: readDesktopAuthSession(baseUrl), providers: listAuthProviders(baseUrl) };
  // Failures belong to whoever takes the check; none is left unhandled meanwhile.
  check.session.then(() => markStartup('session-checked'), () => {});
  check.providers.catch(() => {});
  early = check;
  return check.session;
}

/** The early check for this service and the token stored now, once; null when there is none. */
export function takeEarlyAuthCheck(baseUrl: string): EarlyAuthCheck | null {
  const check = early;
  early = null;
  if (!check || check.baseUrl !== baseUrl || check.token !== readDesktopAuthToken()) return null;
  return { session: check.session, providers: check.providers };
}

export async function logoutDesktopAuth(baseUrl: string): Promise<void> {
  try {
    await createDesktopAuthClient({ baseUrl, token: readDesktopAuthToken() }).logout();
  } finally {
    clearDesktopAuthToken();
    raiseAuthInvalidated({ source: 'logout', reason: 'cleared' });
  }
}

export async function transferDesktopSession(baseUrl: string, returnTo: string, target: 'web' | 'admin'): Promise<{ redirectUrl?: string }> {
  try {
    return await createDesktopAuthClient({ baseUrl, token: readDesktopAuthToken() }).createWebSessionTransfer(returnTo, target);
  } catch (error) {
    if (error instanceof DesktopAuthApiError && error.status === 401) {
      clearDesktopAuthToken();
      raiseAuthInvalidated({ source: 'transfer', reason: 'unauthorized' });
    }
    throw error;
  }
}

export function describeAuthError(error: unknown, fallback: string): string {
  if (error instanceof DesktopAuthApiError) return error.message || fallback;
  if (error instanceof TypeError) return SERVICE_UNAVAILABLE_TEXT;
  if (error instanceof Error) return error.message || fallback;
  return fallback;
}
