// Whether the local engine behind the selected connection has answered its health
// check since the connection last changed (another workspace, or the same
// one's engine back on a new address). Until it has, the composer says it is
// waiting and holds what is sent until the answer: a prompt posted to an
// engine still starting would hang with its run shown as going on.
import { useQuery, type QueryClient } from '@tanstack/react-query';

import { createOpencodeApiClient, unwrapSdkResult, type HealthRecord } from '@/clients/opencode/client';
import { isRemoteWorkspace, type WorkspaceConnection } from '@/clients/workspace-connection';
import { eventStreamKey } from '../events/use-opencode-event-stream';

export const engineHealthPollMs = 500;

export const engineHealthQueryKey = (connection: WorkspaceConnection | null) => ['desktop', 'engine-health', eventStreamKey(connection)] as const;

async function engineHealthy(connection: WorkspaceConnection): Promise<true> {
  const client = createOpencodeApiClient(connection.baseUrl, connection.directory, connection.auth);
  const record = unwrapSdkResult(await client.global.health()) as HealthRecord;
  if (record?.healthy !== true) throw new Error('Server reported unhealthy');
  return true;
}

/** True once the connection's engine answered; false while it has not (and without a connection). */
export function useEngineAnswers(connection: WorkspaceConnection | null): boolean {
  const health = useQuery({
    queryKey: engineHealthQueryKey(connection),
    queryFn: () => engineHealthy(connection!),
    enabled: Boolean(connection),
    retry: false,
    staleTime: Infinity,
    // asked again until it answers once; after that the event stream watches the engine
    refetchInterval: (query) => (query.state.data === true ? false : engineHealthPollMs),
  });
  return Boolean(connection) && health.data === true;
}

/**
 * Settles once the engine of workspace `workspaceId` answers, as the health
 * check of `useEngineAnswers` sees it on the selected connection (`current`,
 * read again on every change of the query cache, so a connection that moves
 * on to the engine's final address is followed): that connection once it
 * answered; null when another workspace is selected first (one selected
 * when the wait began counts only once the engine moved), or after
 * `timeoutMs`. A remote workspace's connection is taken as it comes.
 */
export function whenEngineAnswers(
  queryClient: QueryClient,
  current: () => WorkspaceConnection | null,
  workspaceId: string,
  timeoutMs: number,
): Promise<WorkspaceConnection | null> {
  const cache = queryClient.getQueryCache();
  return new Promise<WorkspaceConnection | null>((resolve) => {
    let settled = false;
    const settle = (connection: WorkspaceConnection | null) => {
      if (settled) return;
      settled = true;
      unsubscribe();
      clearTimeout(timer);
      resolve(connection);
    };
    // A send can come before the switch to its workspace has begun (or while
    // it waits behind another): the workspace selected then is no reason to
    // give up. Another one selected later, or the same again once the engine
    // moved, is.
    const shownFirst = current()?.workspace.id ?? null;
    let moved = false;
    const check = () => {
      const connection = current();
      // none while the engine is being started again: the wait goes on
      if (!connection) {
        moved = true;
        return;
      }
      if (connection.workspace.id !== workspaceId) {
        if (moved || connection.workspace.id !== shownFirst || shownFirst === null) settle(null);
        return;
      }
      moved = true;
      if (isRemoteWorkspace(connection.workspace)) settle(connection);
      // a remote workspace's server was checked by its activation
      else if (cache.find<true>({ queryKey: engineHealthQueryKey(connection), exact: true })?.state.data === true) settle(connection);
    };
    const unsubscribe = cache.subscribe(check);
    const timer = setTimeout(() => settle(null), timeoutMs);
    check();
  });
}
