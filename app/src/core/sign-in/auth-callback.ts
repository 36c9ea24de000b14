export interface AuthCallbackFields {
  status?: string;
  grant?: string;
  provider?: string;
  message?: string;
}

function param(url: URL, key: string): string | undefined {
  const value = url.searchParams.get(key);
  return value === null ? undefined : value.trim();
}

/** The fields of a sign-in callback link (host or whole path "auth-callback"), or none. */
export function parseAuthCallbackUrl(text: string): AuthCallbackFields | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  const host = url.hostname.toLowerCase();
  const path = url.pathname.replace(/^\/+/, '').toLowerCase();
  if (host !== 'auth-callback' && path !== 'auth-callback') return undefined;
  return { status: param(url, 'status'), grant: param(url, 'grant'), provider: param(url, 'provider'), message: param(url, 'message') };
}
