// A small client of the account service's fixed paths.
import { readDesktopInstanceId } from './auth-storage';
import { apiErrorFrom, DesktopAuthApiError, desktopAuthRequestJson, sendAuthRequest } from './auth-transport';
import { resolveDesktopAuthConfig } from './auth-config';
import { signedOutSession, type AuthProviderItem, type DesktopAuthSession, type ExchangeAnswer, type LoginAttempt } from './auth-types';

export interface DesktopAuthClientOptions {
  baseUrl?: string;
  token?: string;
  instanceId?: string;
}

export function normalizeAuthBaseUrl(baseUrl: string | undefined): string {
  const text = baseUrl?.trim() ?? '';
  try {
    const url = new URL(text);
    if (url.protocol === 'http:' || url.protocol === 'https:') return text.replace(/\/+$/, '');
  } catch {
    // Falls back to the configured service below.
  }
  return resolveDesktopAuthConfig().authServiceBaseUrl;
}

export function createDesktopAuthClient(options: DesktopAuthClientOptions = {}) {
  const base = normalizeAuthBaseUrl(options.baseUrl);
  const token = options.token?.trim() || undefined;
  const instanceId = () => options.instanceId?.trim() || readDesktopInstanceId();
  const at = (path: string) => new URL(path, new URL(base).origin).toString();

  return {
    baseUrl: base,
    listProviders: () => desktopAuthRequestJson<{ items?: unknown }>(at('/auth/providers')),
    exchangeGrant: (grant: string) => desktopAuthRequestJson<ExchangeAnswer>(at('/auth/session/exchange'), { method: 'POST', body: { grant } }),
    createDesktopAttempt: () =>
      desktopAuthRequestJson<LoginAttempt>(at('/auth/desktop/attempt'), { method: 'POST', body: { instanceId: instanceId() } }),
    readDesktopAttemptStatus: (attemptId: string, pollSecret: string) => {
      const url = new URL(at(`/auth/desktop/attempt/${encodeURIComponent(attemptId)}/status`));
      url.searchParams.set('pollSecret', pollSecret);
      return desktopAuthRequestJson<{ status?: string }>(url.toString());
    },
    exchangeDesktopAttempt: (attemptId: string, pollSecret: string) =>
      desktopAuthRequestJson<ExchangeAnswer>(at('/auth/desktop/exchange'), { method: 'POST', body: { attemptId, pollSecret } }),
    async readSession(): Promise<DesktopAuthSession> {
      if (!token) return signedOutSession;
      const answer = await sendAuthRequest(at('/auth/session/me'), { token });
      if (answer.status === 401) return signedOutSession;
      if (answer.ok && answer.body !== null && typeof answer.body === 'object') return answer.body as DesktopAuthSession;
      throw apiErrorFrom(answer.status, answer.body, 'desktop_auth_session_failed', 'Failed to load desktop auth session.');
    },
    async logout(): Promise<void> {
      if (!token) return;
      await desktopAuthRequestJson<unknown>(at('/auth/logout'), { method: 'POST', token });
    },
    async createWebSessionTransfer(returnTo = '/account', target: 'web' | 'admin' = 'web'): Promise<{ redirectUrl?: string }> {
      if (!token) throw new DesktopAuthApiError(401, 'desktop_auth_missing', 'Desktop session is missing.');
      return desktopAuthRequestJson<{ redirectUrl?: string }>(at('/auth/session/transfer'), { method: 'POST', token, body: { returnTo, target } });
    },
    buildPhoneBindingUrl(): string {
      const url = new URL(at('/signin/complete-profile'));
      url.searchParams.set('client', 'desktop');
      url.searchParams.set('instanceId', instanceId());
      return url.toString();
    },
  };
}

export type DesktopAuthClient = ReturnType<typeof createDesktopAuthClient>;

export function availableProviders(items: unknown): AuthProviderItem[] {
  if (!Array.isArray(items)) return [];
  return items.filter(
    (item): item is AuthProviderItem =>
      item !== null && typeof item === 'object' && typeof (item as AuthProviderItem).id === 'string' && (item as AuthProviderItem).available === true,
  );
}
