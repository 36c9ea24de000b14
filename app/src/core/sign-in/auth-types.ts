export interface DesktopAuthUser {
  displayName?: string | null;
  phone?: string | null;
  email?: string | null;
}

export interface DesktopAuthSession {
  authenticated: boolean;
  token?: string | null;
  user?: DesktopAuthUser | null;
  organization?: { name?: string | null } | null;
  provider?: string | null;
}

export const signedOutSession: DesktopAuthSession = Object.freeze({ authenticated: false }) as DesktopAuthSession;

export interface AuthProviderItem {
  id: string;
  available: boolean;
  [key: string]: unknown;
}

export interface LoginAttempt {
  attemptId: string;
  pollSecret: string;
  loginUrl: string;
}

export interface ExchangeAnswer {
  token?: string;
  session?: DesktopAuthSession;
}

export function sessionToken(session: DesktopAuthSession): string | undefined {
  return session.authenticated && typeof session.token === 'string' && session.token.trim() ? session.token.trim() : undefined;
}

export function needsPhoneBinding(session: DesktopAuthSession): boolean {
  if (!session.authenticated) return false;
  const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
  return blank(session.user?.phone) || blank(session.user?.displayName);
}

export function authProviderLabel(provider: string | null | undefined): string {
  if (!provider) return '';
  if (provider === 'dingtalk') return '钉钉';
  if (provider === 'test') return '测试账号';
  return provider;
}
