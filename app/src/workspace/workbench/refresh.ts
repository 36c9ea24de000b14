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

/**
 * Forgets what the cache holds under an engine's address from before `since`.
 * The core hands engines their addresses from a small pool, so a new engine
 * may answer where an earlier one did: its data would otherwise show as the
 * new engine's until read again (a thread made since missing from the
 * sidebar, rows in an old order, under the pointer of a click).
 */
export function forgetEarlierEngineData(queryClient: QueryClient, baseUrl: string, since: number): void {
  void queryClient.resetQueries({
    predicate: (query) =>
      query.queryKey[0] === 'desktop' &&
      query.queryKey.includes(baseUrl) &&
      Math.max(query.state.dataUpdatedAt, query.state.errorUpdatedAt) < since,
  });
}
