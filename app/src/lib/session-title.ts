const DEFAULT_TITLE = /^(New session|Child session) - \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

export function isDefaultSessionTitle(title: string | null | undefined): boolean {
  return typeof title === 'string' && DEFAULT_TITLE.test(title.trim());
}

export function resolveSessionTitle({ title, defaultTitle, fallbackTitle }: { title?: string | null; defaultTitle: string; fallbackTitle: string }): string {
  const trimmed = title?.trim() ?? '';
  if (!trimmed) return fallbackTitle;
  if (isDefaultSessionTitle(trimmed)) return defaultTitle;
  return trimmed;
}

export function sessionListTitle(session: { title?: string | null }): string {
  return resolveSessionTitle({ title: session.title, defaultTitle: '新会话', fallbackTitle: '未命名会话' });
}

export function isSessionBusyStatus(status: string | null | undefined): boolean {
  const value = status?.trim().toLowerCase();
  return value === 'running' || value === 'retry' || value === 'sending';
}
