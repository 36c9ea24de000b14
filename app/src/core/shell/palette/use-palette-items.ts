import { useMemo } from 'react';

import { sessionIdFromPath } from '../../routes/path-helpers';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { paletteSessionsNote, usePaletteSessionLists } from './use-palette-session-lists';
import { buildPaletteActions, buildPaletteSessionItems, type PaletteItem, type PaletteMode } from './palette-items';

export function useActiveSession(pathname: string) {
  const { selectedWorkspace, workspaceSessionsById } = useWorkbench();
  const activeId = sessionIdFromPath(pathname);
  const sessions = selectedWorkspace ? workspaceSessionsById[selectedWorkspace.id] : undefined;
  return { activeId, activeSession: (activeId && sessions?.find((s) => s.id === activeId)) || null };
}

/** The palette's rows, and in the sessions search the note on what could not be searched. */
export function usePaletteItems(mode: PaletteMode, pathname: string): { items: PaletteItem[]; note: string | null } {
  const { workspaces, workspaceSessionsById, selectedWorkspace, workspaceConfig, engineInfo } = useWorkbench();
  const { activeSession } = useActiveSession(pathname);
  const lists = usePaletteSessionLists(mode === 'sessions', workspaces, engineInfo, workspaceSessionsById);
  const items = useMemo(
    () =>
      mode === 'sessions'
        ? buildPaletteSessionItems(workspaces, lists.sessionsById, selectedWorkspace?.id ?? null)
        : buildPaletteActions({ selectedWorkspace, hasConnection: workspaceConfig !== null, activeSession }),
    [mode, workspaces, lists.sessionsById, selectedWorkspace, workspaceConfig, activeSession],
  );
  return { items, note: mode === 'sessions' ? paletteSessionsNote(lists) : null };
}
