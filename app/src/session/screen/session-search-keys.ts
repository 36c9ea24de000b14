// Window shortcuts of the in-session search.

export type SessionSearchKeyAction = 'open' | 'next' | 'previous' | 'close';

export interface SearchKeyEvent {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}

/** Ctrl/Cmd+F opens; while open, Ctrl/Cmd+G steps (Shift backwards) and Escape closes; anything else is not ours. */
export function sessionSearchKeyAction(event: SearchKeyEvent, open: boolean): SessionSearchKeyAction | null {
  const key = event.key.toLowerCase();
  const command = Boolean(event.ctrlKey || event.metaKey);
  if (command && !event.altKey && key === 'f') return 'open';
  if (!open) return null;
  if (command && key === 'g') return event.shiftKey ? 'previous' : 'next';
  if (key === 'escape') return 'close';
  return null;
}
