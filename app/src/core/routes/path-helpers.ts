export { routeSessionIdFromPath as sessionIdFromPath } from '@/workspace/route-session-id';

export function settingsSectionFromPath(pathname: string): string | null {
  if (!pathname.startsWith('/settings/')) return null;
  return pathname.slice('/settings/'.length).trim().toLowerCase() || null;
}

export function isNewSessionPath(pathname: string): boolean {
  return pathname === '/' || pathname === '/session';
}
