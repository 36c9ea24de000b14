// The server's view of the selected workspace's configuration, shared by the
// cards of the general section.
import { useQuery, useQueryClient } from '@tanstack/react-query';

import { serverWorkspaceConfigQuery } from '@/clients/queries/options';
import type { WorkspaceServerConfig } from '@/clients/server/types';
import { useWorkbench } from '@/workspace/workbench/workbench-context';

export function useServerWorkspaceConfig() {
  const { workspaceConfig, serverInfo } = useWorkbench();
  const queryClient = useQueryClient();
  const options = serverWorkspaceConfigQuery(workspaceConfig, serverInfo);
  const query = useQuery(options);
  const refetch = async () => {
    await queryClient.invalidateQueries({ queryKey: options.queryKey });
  };
  return { query, data: (query.data ?? null) as WorkspaceServerConfig | null, refetch, queryKey: options.queryKey };
}
