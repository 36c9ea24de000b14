// Whether the local engine behind the selected connection has answered its health
// check since the connection last changed (another workspace, or the same
// one's engine back on a new address). Until it has, the composer says it is
// waiting and holds what is sent until the answer: a prompt posted to an
// engine still starting would hang with its run shown as going on.
import { useQuery, type QueryClient } from '@tanstack/react-query';

import { createOpencodeApiClient, unwrapSdkResult, type HealthRecord } from '@/clients/opencode/client';
import type { WorkspaceInfo } from '@/clients/native/types';
import {
  isRemoteWorkspace,
  isWorkspaceFolderMissing,
  isWorkspaceUntrusted,
  missingFolderText,
  untrustedWorkspaceText,
  workspaceConnectionOf,
  type WorkspaceConnection,
} from '@/clients/workspace-connection';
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

/** Where a held send may go now; `{ failed }` when no engine is coming, with why; null when none answered in time. */
export type EngineAnswer = WorkspaceConnection | { failed: string } | null;

export const workspaceGoneText = '工作区已移除';

export const isEngineConnection = (answer: EngineAnswer): answer is WorkspaceConnection => Boolean(answer && 'baseUrl' in answer);

export interface EngineWatch {
  /** The selected workspace's connection while its engine is there; null while it moves or is down. */
  current: () => WorkspaceConnection | null;
  /** A listed workspace, by id. */
  workspace: (workspaceId: string) => WorkspaceInfo | null;
  /** Why the local engine is not coming (its start failed), else null. */
  failure: () => string | null;
}

const recheckMs = 500;

/**
 * Settles once an engine can take what is sent to workspace `workspaceId`:
 * a remote workspace's own server as it is listed; for a local one, the local
 * engine once the health check of `useEngineAnswers` has seen it answer on the
 * selected connection (`current`), with the workspace's own folder. The one
 * local engine serves every local folder, so a send typed for a workspace the
 * user has since left goes out as soon as the next one answers. Settles with
 * `{ failed }` at once when the engine's start failed or the workspace cannot
 * be served (gone, its folder missing, not trusted), and with null after
 * `timeoutMs` without an answer.
 */
export function whenEngineAnswers(queryClient: QueryClient, watch: EngineWatch, workspaceId: string, timeoutMs: number): Promise<EngineAnswer> {
  const cache = queryClient.getQueryCache();
  return new Promise<EngineAnswer>((resolve) => {
    let settled = false;
    const settle = (answer: EngineAnswer) => {
      if (settled) return;
      settled = true;
      unsubscribe();
      clearTimeout(timer);
      clearInterval(recheck);
      resolve(answer);
    };
    const check = () => {
      const target = watch.workspace(workspaceId);
      if (!target) return settle({ failed: workspaceGoneText });
      if (isRemoteWorkspace(target)) {
        const own = workspaceConnectionOf(target, null);
        if (own) settle(own);
        return;
      }
      if (isWorkspaceFolderMissing(target)) return settle({ failed: missingFolderText(target) });
      if (isWorkspaceUntrusted(target)) return settle({ failed: untrustedWorkspaceText });
      const connection = watch.current();
      if (connection && !isRemoteWorkspace(connection.workspace)) {
        if (cache.find<true>({ queryKey: engineHealthQueryKey(connection), exact: true })?.state.data === true)
          settle({ ...connection, workspace: target, directory: target.path?.trim() || null });
        return;
      }
      const why = watch.failure();
      if (why) settle({ failed: why });
    };
    const unsubscribe = cache.subscribe(check);
    // what the cache does not tell (a failed start, a move) is looked at again now and then
    const recheck = setInterval(check, recheckMs);
    const timer = setTimeout(() => settle(null), timeoutMs);
    check();
  });
}
