// One session-list query per wanted workspace that can be reached (the
// selected one and the groups opened in the sidebar), gathered into maps by
// workspace id. Lists of other workspaces are not asked for.
//
// Every local workspace is served by the one engine, and OpenCode loads a
// folder (its configuration, plugins, MCP servers) on the first request that
// names it. After a switch the new engine has loaded no folder yet: asking it
// for every open group's list at once would make it load all those folders
// beside the one the user switched to, and the first answer there would wait
// on them. So the list of the workspace the user works in goes first, and the
// lists of other local workspaces on the same engine are asked for once it
// has answered (until then they show the last list they had, as loading).
// A prompt the user sent there during the switch goes first too: a list this
// engine has not given yet is asked for once no prompt is on its way there
// (sent and not taken, or taken and its reply not begun).
import { useQueries, useQueryClient, type UseQueryResult } from '@tanstack/react-query';
import { useCallback, useMemo, useRef } from 'react';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { sessionsQuery } from '@/clients/queries/options';
import { isRemoteWorkspace, isWorkspaceFolderMissing, isWorkspaceUntrusted, workspaceConnectionOf, type WorkspaceConnection } from '@/clients/workspace-connection';
import { errorMessageText, isRequestTimeoutMessage } from '@/lib/redact';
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

/** Whether `connection`'s list waits for `first`'s: another local folder on the same engine. */
function waitsForFirst(connection: WorkspaceConnection, first: WorkspaceConnection | undefined): boolean {
  if (!first || first === connection) return false;
  if (isRemoteWorkspace(connection.workspace) || isRemoteWorkspace(first.workspace)) return false;
  return connection.baseUrl === first.baseUrl;
}

/**
 * `firstId`: the workspace the user works in (the selected one, or the one a
 * switch is moving to); its list is asked for before the other local ones.
 * `firstPromptUnderWay`: a prompt is on its way to OpenCode there.
 */
export function useWorkspaceSessionLists(
  workspaces: readonly WorkspaceInfo[],
  engine: EngineInfo | null,
  wantedIds: ReadonlySet<string>,
  deadlineMs = sessionListDeadlineMs,
  firstId: string | null = null,
  firstPromptUnderWay = false,
): WorkspaceSessionLists {
  const queryClient = useQueryClient();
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
  const queries = connections.map((connection) => {
    const options = sessionsQuery(connection);
    const read = options.queryFn as (context: unknown) => Promise<OpencodeSession[]>;
    // A read OpenCode never answers (a folder it cannot load) ends at the
    // deadline: the group says so instead of loading for good.
    return { ...options, queryFn: (context: unknown) => withDeadline(read(context), deadlineMs) };
  });
  const firstIndex = connections.findIndex((connection) => connection.workspace.id === firstId);
  // The first list has answered (or failed: the others then wait no longer).
  // Read from the cache while drawing: the hook observes that query, so its
  // answer draws again.
  const firstStatus = firstIndex >= 0 ? queryClient.getQueryState(queries[firstIndex].queryKey)?.status : undefined;
  const firstAnswered = firstStatus === 'success' || firstStatus === 'error';
  // A list this engine has given once is read again as it was (a prompt sent
  // in the selected workspace does not set the other groups loading).
  const unread = (index: number) => queryClient.getQueryData(queries[index].queryKey) === undefined;
  const waiting = connections.map(
    (connection, index) => waitsForFirst(connection, connections[firstIndex]) && (!firstAnswered || (firstPromptUnderWay && unread(index))),
  );
  const waitingKey = waiting.map((held) => (held ? '1' : '0')).join('');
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
        // A read that will not run (none under way, none to come) is not
        // loading, except one waiting for the first list.
        const loading = result.isFetching || (result.isPending && result.fetchStatus !== 'idle') || waitingKey[index] === '1';
        loadingById[id] = loading;
        if (!loading) settledIds.add(id);
        // A request that met its own deadline says the same as the list's.
        if (!sessions && !loading && result.error) unavailableById[id] = result.error instanceof ListDeadline || isRequestTimeoutMessage(result.error.message) ? silentEngineListText : failedListText(errorMessageText(result.error));
      });
      return { sessionsById, loadingById, settledIds, unavailableById };
    },
    [connections, unreadable, waitingKey],
  );
  const lists = useQueries({
    queries: queries.map((options, index) => (waiting[index] ? { ...options, enabled: false } : options)),
    combine,
  });
  const known = lastKnown.current;
  for (const [id, sessions] of Object.entries(lists.sessionsById)) known.set(id, sessions);
  if (known.size > workspaces.length) {
    const listed = new Set(workspaces.map((workspace) => workspace.id));
    for (const id of known.keys()) if (!listed.has(id)) known.delete(id);
  }
  return lists;
}
