import type { WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { buildSessionTree, type SessionTree } from './session-tree';

export const DEFAULT_PREVIEW_COUNT = 5;

export interface SidebarWorkspaceGroupModel {
  workspace: WorkspaceInfo;
  sessions: OpencodeSession[] | null;
  tree: SessionTree;
  isActivationTarget: boolean;
  isSelected: boolean;
  sessionListLoading: boolean;
  /** Why the group has no list to show, else null. */
  sessionListUnavailable: string | null;
}

export function buildSidebarWorkspaceGroups(
  workbench: Pick<Workbench, 'workspaces' | 'workspaceSessionsById' | 'workspaceSessionLoadingById' | 'activatingWorkspaceId' | 'selectedWorkspace'> &
    Partial<Pick<Workbench, 'workspaceSessionUnavailableById'>>,
  statusById: Record<string, string>,
): SidebarWorkspaceGroupModel[] {
  const activating = workbench.activatingWorkspaceId?.trim() ?? '';
  const selected = workbench.selectedWorkspace?.id.trim() ?? '';
  return workbench.workspaces.map((workspace) => {
    const sessions = workbench.workspaceSessionsById[workspace.id] ?? null;
    const isActivationTarget = activating !== '' && workspace.id === activating;
    return {
      workspace,
      sessions,
      tree: buildSessionTree(sessions ?? [], statusById),
      isActivationTarget,
      isSelected: selected !== '' && workspace.id === selected,
      sessionListLoading: workbench.workspaceSessionLoadingById[workspace.id] === true || isActivationTarget,
      sessionListUnavailable: workbench.workspaceSessionUnavailableById?.[workspace.id] ?? null,
    };
  });
}

/** The first previewCount roots, plus the root of the active session when it lies beyond them. */
export function visibleRootSessions(tree: SessionTree, previewCount: number, activeSessionId: string | null): OpencodeSession[] {
  const shown = tree.roots.slice(0, previewCount);
  if (!activeSessionId) return shown;
  const ancestors = tree.ancestorIdsBySessionId.get(activeSessionId);
  if (!ancestors) return shown;
  const rootId = ancestors[0] ?? activeSessionId;
  if (shown.some((s) => s.id === rootId)) return shown;
  const root = tree.roots.find((s) => s.id === rootId);
  return root ? [...shown, root] : shown;
}

export function isWorkspaceOpen(overrides: Record<string, boolean>, workspaceId: string, selectedId: string | null): boolean {
  return overrides[workspaceId] ?? workspaceId === selectedId;
}

export function setWorkspaceOpen(overrides: Record<string, boolean>, workspaceId: string, open: boolean, selectedId: string | null): Record<string, boolean> {
  const next = { ...overrides };
  if (open === (workspaceId === selectedId)) delete next[workspaceId];
  else next[workspaceId] = open;
  return next;
}

export function toggleAllWorkspaces(ids: readonly string[], overrides: Record<string, boolean>, selectedId: string | null): Record<string, boolean> {
  const allOpen = ids.length > 0 && ids.every((id) => isWorkspaceOpen(overrides, id, selectedId));
  const target = !allOpen;
  const next: Record<string, boolean> = {};
  for (const id of ids) if ((id === selectedId) !== target) next[id] = target;
  return next;
}
