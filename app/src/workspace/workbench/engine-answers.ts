// Whether the local engine behind the selected connection has answered its health
// check since the connection last changed (another workspace, or the same
// one's engine back on a new address). Until it has, the composer says it is
// waiting and sends nothing: a prompt posted to an engine still starting
// would hang with its run shown as going on.
import { useQuery } from '@tanstack/react-query';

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
