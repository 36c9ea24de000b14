// What the settings header shows for the current workspace: its name, its
// one-click recovery action and whether its folder can be revealed.
import type { WorkspaceInfo } from '@/clients/native/types';
import { isMacPlatform, isWindowsPlatform } from '@/lib/platform-detect';

export type RecoveryAction = { kind: 'reload-local'; label: '重新启动本地运行时' } | { kind: 'retry-remote'; label: '重试远程连接' };

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function settingsWorkspaceName(workspace: WorkspaceInfo | null | undefined): string {
  if (!workspace) return '工作区';
  return text(workspace.displayName) || text(workspace.tarnwellWorkspaceName) || text(workspace.name) || text(workspace.path) || '工作区';
}

export function settingsRecoveryAction(workspace: WorkspaceInfo | null | undefined, shortLabel: string, canReloadEngine: boolean): RecoveryAction | null {
  if (!workspace || shortLabel !== '不可用') return null;
  if (workspace.workspaceType === 'remote') return { kind: 'retry-remote', label: '重试远程连接' };
  return canReloadEngine ? { kind: 'reload-local', label: '重新启动本地运行时' } : null;
}

export function revealFolderLabel(): string {
  if (isMacPlatform()) return '在 Finder 中打开';
  if (isWindowsPlatform()) return '在资源管理器中打开';
  return '在文件管理器中打开';
}

export function canRevealWorkspace(workspace: WorkspaceInfo | null | undefined, desktop: boolean): boolean {
  return Boolean(desktop && workspace && workspace.workspaceType !== 'remote' && text(workspace.path));
}
