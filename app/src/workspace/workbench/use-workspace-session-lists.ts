// One session-list query per listed workspace that can be reached, gathered
// into maps by workspace id.
import { useQueries, type UseQueryResult } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { sessionsQuery } from '@/clients/queries/options';
import { workspaceConnectionOf } from '@/clients/workspace-connection';

export interface WorkspaceSessionLists {
  sessionsById: Record<string, OpencodeSession[]>;
  loadingById: Record<string, boolean>;
  /** Workspace ids whose list is neither pending nor fetching. */
  settledIds: ReadonlySet<string>;
}

export function useWorkspaceSessionLists(workspaces: readonly WorkspaceInfo[], engine: EngineInfo | null): WorkspaceSessionLists {
  const connections = useMemo(
    () => workspaces.map((workspace) => workspaceConnectionOf(workspace, engine)).filter((connection) => connection !== null),
    [workspaces, engine],
  );
  const combine = useCallback(
    (results: UseQueryResult<OpencodeSession[]>[]): WorkspaceSessionLists => {
      const sessionsById: Record<string, OpencodeSession[]> = {};
      const loadingById: Record<string, boolean> = {};
      const settledIds = new Set<string>();
      results.forEach((result, index) => {
        const id = connections[index].workspace.id;
        if (result.data) sessionsById[id] = result.data;
        const loading = result.isPending || result.isFetching;
        loadingById[id] = loading;
        if (!loading) settledIds.add(id);
      });
      return { sessionsById, loadingById, settledIds };
    },
    [connections],
  );
  return useQueries({ queries: connections.map((connection) => sessionsQuery(connection)), combine });
}
