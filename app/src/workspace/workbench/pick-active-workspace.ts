// Which workspace the runtime activates on its own.
import type { WorkspaceInfo } from '@/clients/native/types';
import { isSandboxWorkspace, type ConnectionStatus } from '@/clients/workspace-connection';

const filled = (value: unknown) => typeof value === 'string' && value.trim() !== '';

/** A remote workspace with an address, or a local one with a folder. */
export function isUsableWorkspace(workspace: WorkspaceInfo): boolean {
  return workspace.workspaceType === 'remote' ? filled(workspace.baseUrl) : filled(workspace.path);
}

/** The selected workspace when usable, else the first usable one, else null. */
export function pickActiveWorkspaceId(workspaces: readonly WorkspaceInfo[], selectedId: string | null | undefined): string | null {
  const id = selectedId?.trim() ?? '';
  const selected = id ? workspaces.find((workspace) => workspace.id === id) : undefined;
  if (selected && isUsableWorkspace(selected)) return selected.id;
  return workspaces.find(isUsableWorkspace)?.id ?? null;
}

/** The id the runtime adopts when the store holds no selection: the list's, else the first workspace's. */
export function adoptedSelectionId(list: { selectedId?: string | null; workspaces: readonly WorkspaceInfo[] } | null | undefined): string | null {
  if (!list || list.workspaces.length === 0) return null;
  return list.selectedId?.trim() || list.workspaces[0].id;
}

/**
 * Whether a workspace whose last activation or stop ended in an error waits
 * for the user instead of being started again on its own: a local engine
 * that failed starts the same way until the user changes something, and a
 * sandbox worker (stopped, or whose host is gone) only comes back through
 * its recovery, which starts its container again.
 */
export function waitsForUser(workspace: WorkspaceInfo, status: ConnectionStatus['status'] | undefined): boolean {
  if (status !== 'error') return false;
  return workspace.workspaceType !== 'remote' || isSandboxWorkspace(workspace);
}
