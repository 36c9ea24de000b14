import type { DesktopAuthSession } from '../sign-in/auth-types';

const clean = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export interface AccountLabels {
  displayName: string;
  secondary: string;
  initial: string;
}

export function accountLabels(session: DesktopAuthSession | null): AccountLabels {
  if (!session || !session.authenticated) return { displayName: '当前用户', secondary: '未登录', initial: '当' };
  const user = session.user ?? {};
  const displayName = clean(user.displayName) || clean(user.email) || clean(user.phone) || '当前用户';
  const provider = clean(session.provider);
  const secondary = clean(user.email) || clean(user.phone) || clean(session.organization?.name) || (provider ? `via ${provider}` : '');
  return { displayName, secondary, initial: displayName.charAt(0).toUpperCase() || '?' };
}
