import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { workspaceAgentsQuery, workspaceCommandsQuery } from './options';

const m = vi.hoisted(() => ({ agents: vi.fn(), commands: vi.fn() }));
vi.mock('@/clients/prompts/session-actions', async (original) => ({
  ...(await original<object>()),
  fetchPrimaryAgents: m.agents,
  fetchComposerCommands: m.commands,
}));

const connection = { workspace: { id: 'ws1', name: 'W', path: '/w' }, baseUrl: 'http://127.0.0.1:1', directory: '/w', auth: null } as unknown as WorkspaceConnection;

// OpenCode may drop or time out its first requests for a folder it is still
// loading: the lists are asked for again rather than cached as empty.
const lists = [
  {
    name: 'agents',
    fetch: (client: QueryClient) => client.fetchQuery(workspaceAgentsQuery(connection)) as Promise<unknown>,
    cached: (client: QueryClient) => client.getQueryData(workspaceAgentsQuery(connection).queryKey),
    source: m.agents,
    answer: [{ name: 'build', mode: 'primary' }],
  },
  {
    name: 'commands',
    fetch: (client: QueryClient) => client.fetchQuery(workspaceCommandsQuery(connection)) as Promise<unknown>,
    cached: (client: QueryClient) => client.getQueryData(workspaceCommandsQuery(connection).queryKey),
    source: m.commands,
    answer: [{ id: 'cmd:init', name: 'init' }],
  },
];

describe.each(lists)('the $name list', ({ fetch, cached, source, answer }) => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.resetAllMocks();
  });

  it('answers the list once OpenCode does, after failed attempts', async () => {
    source.mockRejectedValueOnce(new Error('Request timed out.')).mockRejectedValueOnce(new TypeError('Load failed')).mockResolvedValue(answer);
    const client = new QueryClient({ defaultOptions: { queries: { retry: 1 } } });
    const result = fetch(client);
    await vi.advanceTimersByTimeAsync(10_000);
    await expect(result).resolves.toEqual(answer);
    expect(source).toHaveBeenCalledTimes(3);
  });

  it('fails, without an empty answer cached, when OpenCode never answers', async () => {
    source.mockRejectedValue(new Error('Request timed out.'));
    const client = new QueryClient({ defaultOptions: { queries: { retry: 1 } } });
    const result = fetch(client).catch((error: Error) => error);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await result).toBeInstanceOf(Error);
    expect(source).toHaveBeenCalledTimes(6);
    expect(cached(client)).toBeUndefined();
  });
});
