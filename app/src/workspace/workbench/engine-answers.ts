// Whether the local engine behind the selected connection has answered its health
// check since the connection last changed (another workspace, or the same
// one's engine back on a new address). Until it has, the composer says it is
// waiting and holds what is sent until the answer: a prompt posted to an
// engine still starting would hang with its run shown as going on.
import { useQuery, type QueryClient } from '@tanstack/react-query';

import { createOpencodeApiClient, unwrapSdkResult, type HealthRecord } from '@/clients/opencode/client';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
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
 * Settles once the engine behind `connection` answers, as the health check of
 * `useEngineAnswers` sees it: true when it answered; false when it is no longer
 * asked (the selected connection changed first), without a connection, or after
 * `timeoutMs`.
 */
export function whenEngineAnswers(queryClient: QueryClient, connection: WorkspaceConnection | null, timeoutMs: number): Promise<boolean> {
  if (!connection) return Promise.resolve(false);
  const cache = queryClient.getQueryCache();
  const queryKey = engineHealthQueryKey(connection);
  return new Promise<boolean>((resolve) => {
    let settled = false;
    const settle = (answered: boolean) => {
      if (settled) return;
      settled = true;
      unsubscribe();
      clearTimeout(timer);
      resolve(answered);
    };
    const check = () => {
      const query = cache.find<true>({ queryKey, exact: true });
      if (query?.state.data === true) settle(true);
      else if (!query || query.getObserversCount() === 0) settle(false);
    };
    const unsubscribe = cache.subscribe(check);
    const timer = setTimeout(() => settle(false), timeoutMs);
    check();
  });
}
