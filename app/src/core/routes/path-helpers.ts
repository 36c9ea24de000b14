export function sessionIdFromPath(pathname: string): string | null {
  if (!pathname.startsWith('/session/')) return null;
  const rest = pathname.slice('/session/'.length).trim();
  if (!rest) return null;
  try {
    return decodeURIComponent(rest) || null;
  } catch {
    return rest;
  }
}

export function settingsSectionFromPath(pathname: string): string | null {
  if (!pathname.startsWith('/settings/')) return null;
  return pathname.slice('/settings/'.length).trim().toLowerCase() || null;
}

export function isNewSessionPath(pathname: string): boolean {
  return pathname === '/' || pathname === '/session';
}
