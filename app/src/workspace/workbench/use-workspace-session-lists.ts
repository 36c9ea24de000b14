// One session-list query per wanted workspace that can be reached (the
// selected one and the groups opened in the sidebar), gathered into maps by
// workspace id. Lists of other workspaces are not asked for.
import { useQueries, type UseQueryResult } from '@tanstack/react-query';
import { useCallback, useMemo, useRef } from 'react';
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

export function useWorkspaceSessionLists(workspaces: readonly WorkspaceInfo[], engine: EngineInfo | null, wantedIds: ReadonlySet<string>): WorkspaceSessionLists {
  const connections = useMemo(
    () =>
      workspaces
        .filter((workspace) => wantedIds.has(workspace.id))
        .map((workspace) => workspaceConnectionOf(workspace, engine))
        .filter((connection) => connection !== null),
    [workspaces, engine, wantedIds],
  );
  // A restarted engine has a new address, so its lists have new keys and new
  // observers, which start without data, and the first reads may fail while
  // it comes up: until a list answers, each workspace shows the last list it
  // had (its own, never another's) instead of loading rows or an empty list.
  const lastKnown = useRef(new Map<string, OpencodeSession[]>());
  const combine = useCallback(
    (results: UseQueryResult<OpencodeSession[]>[]): WorkspaceSessionLists => {
      const sessionsById: Record<string, OpencodeSession[]> = {};
      const loadingById: Record<string, boolean> = {};
      const settledIds = new Set<string>();
      results.forEach((result, index) => {
        const id = connections[index].workspace.id;
        const sessions = result.data ?? lastKnown.current.get(id);
        if (sessions) sessionsById[id] = sessions;
        const loading = result.isPending || result.isFetching;
        loadingById[id] = loading;
        if (!loading) settledIds.add(id);
      });
      return { sessionsById, loadingById, settledIds };
    },
    [connections],
  );
  const lists = useQueries({ queries: connections.map((connection) => sessionsQuery(connection)), combine });
  const known = lastKnown.current;
  for (const [id, sessions] of Object.entries(lists.sessionsById)) known.set(id, sessions);
  if (known.size > workspaces.length) {
    const listed = new Set(workspaces.map((workspace) => workspace.id));
    for (const id of known.keys()) if (!listed.has(id)) known.delete(id);
  }
  return lists;
}
