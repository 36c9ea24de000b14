import { queryOptions } from '@tanstack/react-query';

import { searchWorkspaceFiles } from '@/clients/prompts/session-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';

export const composerFilesQueryKey = (connection: WorkspaceConnection | null | undefined, query: string) =>
  ['desktop', 'composer-files', connection?.workspace.id || 'none', query.trim()] as const;

/** Workspace files for the mention picker; runs only with a connection and a non-blank query. */
export const composerFilesQuery = (connection: WorkspaceConnection | null | undefined, query: string) =>
  queryOptions({
    queryKey: composerFilesQueryKey(connection, query),
    queryFn: () => searchWorkspaceFiles(connection!, query.trim()),
    staleTime: 5_000,
    enabled: Boolean(connection?.baseUrl) && query.trim() !== '',
  });
