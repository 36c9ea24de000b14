// One session-list query per wanted workspace that can be reached (the
// selected one and the groups opened in the sidebar), gathered into maps by
// workspace id. Lists of other workspaces are not asked for.
import { useQueries, type UseQueryResult } from '@tanstack/react-query';
import { useCallback, useMemo, useRef } from 'react';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { sessionsQuery } from '@/clients/queries/options';
import { isRemoteWorkspace, isWorkspaceFolderMissing, isWorkspaceUntrusted, workspaceConnectionOf } from '@/clients/workspace-connection';
import { errorMessageText } from '@/lib/redact';
import { isEngineUp } from './connection-states';

/** How long one read of a list may go unanswered before the group says the engine does not answer. */
export const sessionListDeadlineMs = 30_000;
export const engineDownListText = '引擎未运行，无法列出线程。';
export const noAddressListText = '未设置远程地址，无法列出线程。';
export const silentEngineListText = '引擎没有响应，无法列出线程。';
export const failedListText = (why: string) => (why ? `无法列出线程：${why}` : '无法列出线程。');

class ListDeadline extends Error {}

function withDeadline<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_resolve, reject) => (timer = setTimeout(() => reject(new ListDeadline(silentEngineListText)), ms)));
  return Promise.race([work, deadline]).finally(() => clearTimeout(timer));
}

// Why a wanted workspace gets no list at all; null where the group says it
// itself (a folder gone, trust awaited) or where a list can be read.
function unreadableWhy(workspace: WorkspaceInfo, engine: EngineInfo | null): string | null {
  if (isWorkspaceFolderMissing(workspace) || isWorkspaceUntrusted(workspace)) return null;
  if (isRemoteWorkspace(workspace)) return workspaceConnectionOf(workspace, engine) ? null : noAddressListText;
  return isEngineUp(engine) ? null : engineDownListText;
}

export interface WorkspaceSessionLists {
  sessionsById: Record<string, OpencodeSession[]>;
  loadingById: Record<string, boolean>;
  /** Workspace ids whose list is neither pending nor fetching. */
  settledIds: ReadonlySet<string>;
  /** Why a wanted workspace shows no list (its engine is down, does not answer, refused), by id. */
  unavailableById: Record<string, string>;
}

export function useWorkspaceSessionLists(
  workspaces: readonly WorkspaceInfo[],
  engine: EngineInfo | null,
  wantedIds: ReadonlySet<string>,
  deadlineMs = sessionListDeadlineMs,
): WorkspaceSessionLists {
  const { connections, unreadable } = useMemo(() => {
    const wanted = workspaces.filter((workspace) => wantedIds.has(workspace.id));
    const reasons: Record<string, string> = {};
    for (const workspace of wanted) {
      const why = unreadableWhy(workspace, engine);
      if (why) reasons[workspace.id] = why;
    }
    const reachable = wanted
      .filter((workspace) => !reasons[workspace.id])
      .map((workspace) => workspaceConnectionOf(workspace, engine))
      .filter((connection) => connection !== null);
    return { connections: reachable, unreadable: reasons };
  }, [workspaces, engine, wantedIds]);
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
      const unavailableById: Record<string, string> = { ...unreadable };
      results.forEach((result, index) => {
        const id = connections[index].workspace.id;
        const sessions = result.data ?? lastKnown.current.get(id);
        if (sessions) sessionsById[id] = sessions;
        // A read that will not run (none under way, none to come) is not loading.
        const loading = result.isFetching || (result.isPending && result.fetchStatus !== 'idle');
        loadingById[id] = loading;
        if (!loading) settledIds.add(id);
        if (!sessions && !loading && result.error) unavailableById[id] = result.error instanceof ListDeadline ? silentEngineListText : failedListText(errorMessageText(result.error));
      });
      return { sessionsById, loadingById, settledIds, unavailableById };
    },
    [connections, unreadable],
  );
  // A read OpenCode never answers (a folder it cannot load) ends at the
  // deadline: the group says so instead of loading for good.
  const queries = connections.map((connection) => {
    const options = sessionsQuery(connection);
    const read = options.queryFn as (context: unknown) => Promise<OpencodeSession[]>;
    return { ...options, queryFn: (context: unknown) => withDeadline(read(context), deadlineMs) };
  });
  const lists = useQueries({ queries, combine });
  const known = lastKnown.current;
  for (const [id, sessions] of Object.entries(lists.sessionsById)) known.set(id, sessions);
  if (known.size > workspaces.length) {
    const listed = new Set(workspaces.map((workspace) => workspace.id));
    for (const id of known.keys()) if (!listed.has(id)) known.delete(id);
  }
  return lists;
}
