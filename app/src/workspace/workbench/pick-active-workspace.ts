// Which workspace the runtime activates on its own.
import type { WorkspaceInfo } from '@/clients/native/types';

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
