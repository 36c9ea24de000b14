// Tells the user once per page when the workspace list file could not be
// used at start-up: where a corrupt one was kept, or why it could not be read.
// The workbench goes on with the list it got.
import { useEffect } from 'react';
import { toast } from 'sonner';
import type { WorkspaceList, WorkspaceListNotice } from '@/clients/native/types';

export function workspaceListNoticeText(notice: WorkspaceListNotice): string {
  if (notice.kind === 'setAside' && notice.keptAt) {
    return `工作区列表文件已损坏，已原样保存为 ${notice.keptAt}，当前以空列表启动。`;
  }
  if (notice.kind === 'corrupt') {
    return `工作区列表文件已损坏，未能移走：${notice.cause}。当前以空列表启动，修复或移走 ${notice.path} 后才能保存工作区。`;
  }
  return `无法读取工作区列表：${notice.cause}。当前以空列表启动。`;
}

const shown = new Set<string>();

export function useWorkspaceListNotice(list: WorkspaceList | null): void {
  const notice = list?.notice ?? null;
  useEffect(() => {
    if (!notice) return;
    const key = `${notice.kind}:${notice.path}:${notice.keptAt ?? ''}:${notice.cause}`;
    if (shown.has(key)) return;
    shown.add(key);
    toast.warning(workspaceListNoticeText(notice), { id: `workspace-list-notice:${key}`, duration: Infinity, closeButton: true });
  }, [notice]);
}
