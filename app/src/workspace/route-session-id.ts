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
