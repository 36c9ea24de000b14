/**
 * The session id of a "/session/<id>" path: the rest of the path, trimmed and
 * percent-decoded; a malformed escape keeps the raw text. Null elsewhere.
 */
export function routeSessionIdFromPath(pathname: string | null | undefined): string | null {
  const path = pathname ?? '';
  if (!path.startsWith('/session/')) return null;
  const rest = path.slice('/session/'.length).trim();
  if (!rest) return null;
  try {
    return decodeURIComponent(rest).trim() || null;
  } catch {
    return rest;
  }
}

/**
 * A "/session/<id>" path whose id holds a malformed percent-escape, with its
 * percent signs escaped, so the session route opens with the raw text as its
 * id instead of matching no route; null for any other path.
 */
export function escapeMalformedSessionPath(pathname: string): string | null {
  if (!pathname.startsWith('/session/')) return null;
  const rest = pathname.slice('/session/'.length);
  if (!rest || rest.includes('/')) return null;
  try {
    decodeURIComponent(rest);
    return null;
  } catch {
    return `/session/${rest.replaceAll('%', '%25')}`;
  }
}
