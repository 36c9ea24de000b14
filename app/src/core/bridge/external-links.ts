// Where a link opens: account-service and admin links go through a session
// hand-off so the browser arrives signed in; everything else opens as given.
import { resolveDesktopAuthConfig } from '../sign-in/auth-config';
import { transferDesktopSession } from '../sign-in/auth-operations';
import { DesktopAuthApiError } from '../sign-in/auth-transport';
import { isDesktopRuntime } from './runtime';

/** The schemes the system opener accepts; the web preview keeps to the same list. */
export const OPENABLE_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.includes(new URL(url.trim()).protocol);
  } catch {
    return false;
  }
}

function isAccountPageWithoutHandoff(path: string): boolean {
  return path === '/login' || path.startsWith('/auth/') || path === '/signin' || path.startsWith('/signin/');
}

export async function resolveExternalLink(url: string): Promise<string> {
  if (!isDesktopRuntime()) return url;
  let parsed: URL;
  let config: ReturnType<typeof resolveDesktopAuthConfig>;
  try {
    parsed = new URL(url);
    config = resolveDesktopAuthConfig();
  } catch {
    return url;
  }
  const account = parsed.origin === new URL(config.authServiceBaseUrl).origin;
  const admin = parsed.origin === new URL(config.adminBaseUrl).origin;
  if (!account && !admin) return url;
  if (account && isAccountPageWithoutHandoff(parsed.pathname)) return url;
  const returnTo = admin ? url : `${parsed.pathname}${parsed.search}${parsed.hash}`;
  try {
    const answer = await transferDesktopSession(config.authServiceBaseUrl, returnTo, admin ? 'admin' : 'web');
    return typeof answer.redirectUrl === 'string' && answer.redirectUrl ? answer.redirectUrl : url;
  } catch (error) {
    if (admin && error instanceof DesktopAuthApiError && error.status === 401) {
      const fallback = new URL('/auth/session/handoff', config.authServiceBaseUrl);
      fallback.searchParams.set('target', 'admin');
      fallback.searchParams.set('returnTo', url);
      return fallback.toString();
    }
    return url;
  }
}
