// Refetching what the workbench shows, by key prefix.
import type { QueryClient } from '@tanstack/react-query';

/** Invalidates every query under ['desktop', kind] for each kind; resolves once refetched. */
export async function invalidateKinds(queryClient: QueryClient, ...kinds: string[]): Promise<void> {
  await Promise.all(kinds.map((kind) => queryClient.invalidateQueries({ queryKey: ['desktop', kind] })));
}

/** Workspace list, engine, build and server information, sessions and messages; resolves once refetched. */
export const refreshWorkbench = (queryClient: QueryClient) =>
  invalidateKinds(queryClient, 'workspaces', 'engine', 'build-info', 'server-info', 'sessions', 'messages');

export const refreshSessionQueries = (queryClient: QueryClient) => invalidateKinds(queryClient, 'sessions', 'messages', 'permissions', 'questions');
