import type { WorkspaceInfo } from '@/clients/native/types';

const firstNonBlank = (...values: unknown[]) => {
  for (const value of values) if (typeof value === 'string' && value.trim()) return value.trim();
  return '';
};

export function workspaceDisplayName(workspace: WorkspaceInfo | null | undefined): string {
  if (!workspace) return '工作区';
  return firstNonBlank(workspace.displayName, workspace.tarnwellWorkspaceName, workspace.name, workspace.path) || '工作区';
}

export function workspaceRenameInitialValue(workspace: WorkspaceInfo): string {
  return firstNonBlank(workspace.displayName, workspace.tarnwellWorkspaceName, workspace.name);
}
