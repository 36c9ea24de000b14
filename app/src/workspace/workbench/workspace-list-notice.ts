// Tells the user once per page what the start-up read of the workspace list
// found: where a corrupt list file was kept, or why it could not be read; and
// that the data folder's disk is full, so nothing can be saved there. The
// workbench goes on with the list it got.
import { useEffect } from 'react';
import { toast } from 'sonner';
import type { DiskFullNotice, WorkspaceList, WorkspaceListNotice } from '@/clients/native/types';
import { formatBytes } from '@/workspace/share/share-fields';

export function workspaceListNoticeText(notice: WorkspaceListNotice): string {
  if (notice.kind === 'setAside' && notice.keptAt) {
    return `工作区列表文件已损坏，已原样保存为 ${notice.keptAt}，当前以空列表启动。`;
  }
  if (notice.kind === 'corrupt') {
    return `工作区列表文件已损坏，未能移走：${notice.cause}。当前以空列表启动，修复或移走 ${notice.path} 后才能保存工作区。`;
  }
  return `无法读取工作区列表：${notice.cause}。当前以空列表启动。`;
}

export const DISK_FULL_TITLE = '磁盘已满';

export function diskFullNoticeText(notice: DiskFullNotice): string {
  return `${DISK_FULL_TITLE}：数据文件夹 ${notice.path} 所在的磁盘仅剩 ${formatBytes(notice.availableBytes)}。释放空间之前，登录状态、工作区列表和窗口设置的更改都无法保存。`;
}

const shown = new Set<string>();

function showOnce(key: string, text: string): void {
  if (shown.has(key)) return;
  shown.add(key);
  toast.warning(text, { id: key, duration: Infinity, closeButton: true });
}

export function useWorkspaceListNotice(list: WorkspaceList | null): void {
  const notice = list?.notice ?? null;
  const diskFull = list?.diskFull ?? null;
  useEffect(() => {
    if (!notice) return;
    const key = `${notice.kind}:${notice.path}:${notice.keptAt ?? ''}:${notice.cause}`;
    showOnce(`workspace-list-notice:${key}`, workspaceListNoticeText(notice));
  }, [notice]);
  useEffect(() => {
    if (diskFull) showOnce(`disk-full:${diskFull.path}`, diskFullNoticeText(diskFull));
  }, [diskFull]);
}
