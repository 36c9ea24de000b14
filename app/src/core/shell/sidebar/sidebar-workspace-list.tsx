import { useSelector } from '@tanstack/react-store';
import { FolderPlus, Maximize2, Minimize2, SlidersHorizontal } from 'lucide-react';
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { IconActionButton } from '@/ui/icon-action-button';
import { updateOpenWorkspaceOverrides, useOpenWorkspaceOverrides } from '@/workspace/workbench/open-workspace-groups';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { connectionStatusFor } from '@/clients/workspace-connection';
import { appStore } from '../../store/app-store';
import type { ShellOperations } from '../shell-operations';
import { buildSidebarWorkspaceGroups, isWorkspaceOpen, setWorkspaceOpen, toggleAllWorkspaces } from './sidebar-groups';
import { SidebarWorkspaceGroup } from './sidebar-workspace-group';
import { WorkerMenu } from './worker-menu';

// The shell's operations are made again with every change of the workbench;
// the groups get one object that stays the same and calls the newest, so a
// group draws again only when what it shows changes.
function useSteadyOperations(operations: ShellOperations): ShellOperations {
  const latest = useRef(operations);
  useLayoutEffect(() => {
    latest.current = operations;
  });
  return useMemo(
    () =>
      new Proxy({} as ShellOperations, {
        get: (_target, key) =>
          (...args: unknown[]) =>
            (latest.current[key as keyof ShellOperations] as (...a: unknown[]) => unknown)(...args),
      }),
    [],
  );
}

export function SidebarWorkspaceList({ operations, activeSessionId }: { operations: ShellOperations; activeSessionId: string | null }) {
  const workbench = useWorkbench();
  const groupOperations = useSteadyOperations(operations);
  const statusById = useSelector(appStore, (s) => s.sessionStatusById);
  // Shared with the workbench, which asks for the session lists of the opened groups.
  const overrides = useOpenWorkspaceOverrides();
  const setOverrides = updateOpenWorkspaceOverrides;
  const [previewCounts, setPreviewCounts] = useState<Record<string, number>>({});
  const groups = useMemo(() => buildSidebarWorkspaceGroups(workbench, statusById), [workbench, statusById]);
  const selectedId = workbench.selectedWorkspace?.id ?? null;
  const ids = groups.map((g) => g.workspace.id).filter((id) => id.trim());
  const activating = Boolean(workbench.activatingWorkspaceId?.trim());
  const allOpen = ids.length > 0 && ids.every((id) => isWorkspaceOpen(overrides, id, selectedId));
  const toggleAll = () => setOverrides((current) => toggleAllWorkspaces(ids, current, selectedId));
  const onToggle = useCallback((id: string, open: boolean) => setOverrides((current) => setWorkspaceOpen(current, id, open, selectedId)), [setOverrides, selectedId]);
  const onPreviewCount = useCallback(
    (id: string, count: number | undefined) =>
      setPreviewCounts((current) => {
        const next = { ...current };
        if (count === undefined) delete next[id];
        else next[id] = count;
        return next;
      }),
    [],
  );
  // A switch leaves the groups to the user: they open and close, and a
  // session picked in another workspace is switched to once the running step ends.
  return (
    <div className="flex flex-col gap-1 px-2" aria-busy={activating || undefined}>
      <div className="sticky top-0 z-10 flex items-center justify-between bg-sidebar py-1">
        <button type="button" className="px-2 text-xs font-medium text-muted-foreground hover:text-foreground" disabled={ids.length === 0} onClick={toggleAll}>
          工作区
        </button>
        <div className="flex items-center">
          <IconActionButton label={allOpen ? '全部收起' : '全部展开'} icon={allOpen ? Minimize2 : Maximize2} disabled={ids.length === 0} onClick={toggleAll} />
          <IconActionButton label="搜索线程" icon={SlidersHorizontal} disabled={activating} onClick={operations.openPalette} />
          <IconActionButton label="添加工作区" icon={FolderPlus} disabled={workbench.workspaceBusy || activating} onClick={() => void operations.addLocalWorkspace()} />
          <WorkerMenu disabled={workbench.workspaceBusy || activating} />
        </div>
      </div>
      {groups.map((group) => (
        <SidebarWorkspaceGroup
          key={group.workspace.id}
          group={group}
          open={isWorkspaceOpen(overrides, group.workspace.id, selectedId)}
          busy={activating}
          previewCount={previewCounts[group.workspace.id]}
          connection={connectionStatusFor(workbench.workspaceConnectionStateById, group.workspace.id)}
          statusById={statusById}
          activeSessionId={activeSessionId}
          operations={groupOperations}
          onToggle={onToggle}
          onPreviewCount={onPreviewCount}
        />
      ))}
    </div>
  );
}
