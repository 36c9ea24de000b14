import { useMemo } from 'react';

import { sessionIdFromPath } from '../../routes/path-helpers';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { buildPaletteActions, buildPaletteSessionItems, type PaletteItem, type PaletteMode } from './palette-items';

export function useActiveSession(pathname: string) {
  const { selectedWorkspace, workspaceSessionsById } = useWorkbench();
  const activeId = sessionIdFromPath(pathname);
  const sessions = selectedWorkspace ? workspaceSessionsById[selectedWorkspace.id] : undefined;
  return { activeId, activeSession: (activeId && sessions?.find((s) => s.id === activeId)) || null };
}

export function usePaletteItems(mode: PaletteMode, pathname: string): PaletteItem[] {
  const { workspaces, workspaceSessionsById, selectedWorkspace, workspaceConfig } = useWorkbench();
  const { activeSession } = useActiveSession(pathname);
  return useMemo(
    () =>
      mode === 'sessions'
        ? buildPaletteSessionItems(workspaces, workspaceSessionsById, selectedWorkspace?.id ?? null)
        : buildPaletteActions({ selectedWorkspace, hasConnection: workspaceConfig !== null, activeSession }),
    [mode, workspaces, workspaceSessionsById, selectedWorkspace, workspaceConfig, activeSession],
  );
}
