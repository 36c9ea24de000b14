export type UpdaterStatus =
  | { state: 'idle'; lastCheckedAt: number | null }
  | { state: 'checking'; startedAt: number; lastCheckedAt: number | null }
  | { state: 'available'; lastCheckedAt: number; version: string; date: string | null; notes: string | null };

export interface UpdateSidebarItem {
  icon: 'download' | 'spinner' | 'restart';
  label: string;
  action: 'overview' | 'install';
}

export function updateSidebarItem(status: UpdaterStatus): UpdateSidebarItem | null {
  if (status.state === 'available') return { icon: 'download', label: '有可用更新', action: 'overview' };
  return null;
}

export const UPDATE_LAST_CHECKED_KEY = 'tarnwell.updateLastCheckedAt';
