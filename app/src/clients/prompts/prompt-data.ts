// What a send reads before it posts: the workspace's configuration, its
// providers and its primary agents. They are read through the query cache, so
// a send joins a read already under way (the one started the moment the
// engine answered, or the composer's own) instead of asking OpenCode again,
// and takes an answer read within `promptOptionsCacheMs`. Right after an
// engine start OpenCode still loads the folder: every extra request then
// queues behind that load, and the first prompt waited on its own copies.
//
// OpenCode answers these reads once it has loaded the folder, which after an
// engine start takes longer than an ordinary request's deadline on a busy
// machine; a read cut there is only asked again behind the same load, and
// the prompt waits longer. Reads started here get the deadline of the prompt
// they are read for, and so does the rest of a send (`sendClientOf`).
import type { QueryClient } from '@tanstack/react-query';

import { createOpencodeApiClient, promptRequestTimeoutMs, unwrapSdkResult } from '../opencode/client';
import { opencodeConfigQuery, providerStateQuery, workspaceAgentsQuery } from '../queries/options';
import { loadProviderState } from '../queries/provider-state';
import type { WorkspaceConnection } from '../workspace-connection';
import type { ProviderState } from './models';
import { fetchPrimaryAgents, type AgentInfo } from './session-actions';

/** How long cached configuration, providers and agents may stand in for a fresh read when sending. */
export const promptOptionsCacheMs = 30_000;

type Config = Record<string, unknown>;

/** A client whose every request has at least the prompt's deadline: for a send and what it reads and writes before its post. */
export const sendClientOf = (connection: WorkspaceConnection) =>
  createOpencodeApiClient(connection.baseUrl, connection.directory, connection.auth, { timeoutMs: promptRequestTimeoutMs });
const clientFor = sendClientOf;

// A read started here is not retried (the send reports its failure); one
// joined keeps the policy of whoever started it.
const forSend = { staleTime: promptOptionsCacheMs, retry: false } as const;

export function readPromptConfig(queryClient: QueryClient, connection: WorkspaceConnection): Promise<Config> {
  return queryClient.fetchQuery({
    ...opencodeConfigQuery(connection),
    queryFn: async () => unwrapSdkResult(await clientFor(connection).config.get({ directory: connection.directory ?? undefined })) as Config,
    ...forSend,
  });
}

/** The providers, less the disabled ones; a read started here takes the configuration from `config`. */
export function readPromptProviders(queryClient: QueryClient, connection: WorkspaceConnection, config: Promise<Config>): Promise<ProviderState> {
  return queryClient.fetchQuery({
    ...providerStateQuery(connection),
    // The list is asked for beside the configuration, not after it.
    queryFn: () => loadProviderState(clientFor(connection), connection.directory, config),
    ...forSend,
  });
}

/** The primary agents; none when they cannot be read (the prompt then goes without one). */
export function readPromptAgents(queryClient: QueryClient, connection: WorkspaceConnection): Promise<AgentInfo[]> {
  return queryClient
    .fetchQuery({ ...workspaceAgentsQuery(connection), queryFn: () => fetchPrimaryAgents(connection, clientFor(connection)), ...forSend })
    .catch(() => []);
}

/**
 * Starts the reads a send needs, once the workspace's engine answers: a
 * prompt typed meanwhile is posted without waiting on reads of its own.
 * Failures are left to the send, which reads again.
 */
export function prefetchPromptData(queryClient: QueryClient, connection: WorkspaceConnection): void {
  const config = readPromptConfig(queryClient, connection);
  config.catch(() => {});
  readPromptProviders(queryClient, connection, config).catch(() => {});
  readPromptAgents(queryClient, connection).catch(() => {});
}
