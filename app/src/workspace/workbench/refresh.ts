// Refetching what the workbench shows, by key prefix.
import type { QueryClient } from '@tanstack/react-query';

const prefixes = (...kinds: string[]) => kinds.map((kind) => ['desktop', kind]);

async function invalidateAll(queryClient: QueryClient, keys: string[][]): Promise<void> {
  await Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

/** Workspace list, engine, build and server information, sessions and messages; resolves once refetched. */
export const refreshWorkbench = (queryClient: QueryClient) =>
  invalidateAll(queryClient, prefixes('workspaces', 'engine', 'build-info', 'server-info', 'sessions', 'messages'));

export const refreshSessionQueries = (queryClient: QueryClient) => invalidateAll(queryClient, prefixes('sessions', 'messages', 'permissions', 'questions'));
