// Query definitions, written once: route loaders ensure them, screens read
// them, the event stream writes into the same keys.
import { queryOptions } from '@tanstack/react-query';

import { stringifyRedacted, userFacingFailureText } from '@/lib/redact';
import type { TarnwellServerInfo } from '../native/types';
import { createOpencodeApiClient, unwrapSdkResult } from '../opencode/client';
import type { OpencodeSession } from '../opencode/sessions';
import { editableProjectDir, mcpServersFromConfig, mcpServersFromFiles, normalizeMcpServerConfig, type McpServerEntry } from '../prompts/mcp';
import { serverUnreachable } from '../server/request';
import { fetchComposerCommands, fetchPrimaryAgents, searchWorkspaceFiles } from '../prompts/session-actions';
import { resolveServerScope, serverClientFor, type ServerScope } from '../server/scope';
import type { WorkspaceConnection } from '../workspace-connection';
import { normalizeTodos, sortSessionsByRecent, stampReceived } from './helpers';
import * as keys from './keys';
import { fetchMessageList, shareMessageList } from './message-list-sharing';
import { loadProviderState } from './provider-state';

export { queryKeys } from './keys';

type Connection = WorkspaceConnection | null | undefined;
type ServerInfo = TarnwellServerInfo | null | undefined;

const clientOf = (c: WorkspaceConnection) => createOpencodeApiClient(c.baseUrl, c.directory, c.auth);
const dir = (c: WorkspaceConnection) => c.directory ?? undefined;
const hasBase = (c: Connection) => Boolean(c?.baseUrl);
const itemsOf = <T = unknown>(answer: unknown): T[] => {
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
};

// Native

export { buildInfoQuery, engineInfoQuery, serverInfoQuery, updaterEnvironmentQuery, workspacesQuery } from './native-options';

// OpenCode

export const sessionsQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.sessionsQueryKey(connection),
    queryFn: async (): Promise<OpencodeSession[]> => {
      if (!connection) return [];
      const answer = unwrapSdkResult(await clientOf(connection).session.list({ directory: dir(connection), roots: false, limit: 200 }));
      return sortSessionsByRecent(Array.isArray(answer) ? (answer as OpencodeSession[]) : []);
    },
    staleTime: 2_000,
    enabled: hasBase(connection),
  });

export const messagesQuery = (connection: Connection, sessionId: string | null | undefined, limit = 120) =>
  queryOptions({
    queryKey: keys.messagesPageQueryKey(connection, sessionId, limit),
    queryFn: () =>
      fetchMessageList(sessionId!, async () => unwrapSdkResult(await clientOf(connection!).session.messages({ sessionID: sessionId!, directory: dir(connection!), limit }))),
    structuralSharing: shareMessageList,
    staleTime: 0,
    enabled: hasBase(connection) && Boolean(sessionId),
  });

// Lists the composer offers: OpenCode's first request for a folder can take
// tens of seconds while it loads the project, so a failed list is asked for
// again (1, 2, 4, 5, 5 s apart) instead of showing an empty list as the answer.
const untilAnswered = { retry: 5, retryDelay: (attempt: number) => Math.min(1000 * 2 ** attempt, 5000) } as const;

export const workspaceCommandsQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.workspaceCommandsQueryKey(connection),
    queryFn: () => fetchComposerCommands(connection!),
    staleTime: 30_000,
    ...untilAnswered,
    enabled: hasBase(connection),
  });

export const permissionsQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.permissionsQueryKey(connection),
    queryFn: async ({ signal }) => stampReceived(unwrapSdkResult(await clientOf(connection!).permission.list(undefined, { signal }))),
    staleTime: 0,
    enabled: hasBase(connection),
  });

export const questionsQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.questionsQueryKey(connection),
    queryFn: async ({ signal }) => stampReceived(unwrapSdkResult(await clientOf(connection!).question.list(undefined, { signal }))),
    staleTime: 0,
    enabled: hasBase(connection),
  });

export const sessionTodosQuery = (connection: Connection, sessionId: string | null | undefined) =>
  queryOptions({
    queryKey: keys.sessionTodosQueryKey(connection, sessionId),
    queryFn: async () => normalizeTodos(unwrapSdkResult(await clientOf(connection!).session.todo({ sessionID: sessionId!, directory: dir(connection!) }))),
    staleTime: 0,
    enabled: hasBase(connection) && Boolean(sessionId),
  });

export const opencodeConfigQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.opencodeConfigQueryKey(connection),
    queryFn: async () => unwrapSdkResult(await clientOf(connection!).config.get({ directory: dir(connection!) })) as Record<string, unknown>,
    staleTime: 0,
    enabled: hasBase(connection),
  });

export const providerStateQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.providerStateQueryKey(connection),
    queryFn: () => loadProviderState(clientOf(connection!), connection!.directory),
    staleTime: 0,
    enabled: hasBase(connection),
  });

export const skillsQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.skillsQueryKey(connection),
    queryFn: async () => unwrapSdkResult(await clientOf(connection!).app.skills({ directory: dir(connection!) })),
    staleTime: 0,
    enabled: hasBase(connection),
  });

export const mcpStatusQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.mcpStatusQueryKey(connection),
    queryFn: async () => (connection ? unwrapSdkResult(await clientOf(connection).mcp.status({ directory: dir(connection) })) : {}),
    staleTime: 0,
    enabled: hasBase(connection),
  });

export const workspaceAgentsQuery = (connection: Connection) =>
  queryOptions({
    queryKey: keys.workspaceAgentsQueryKey(connection),
    queryFn: () => fetchPrimaryAgents(connection!),
    staleTime: 30_000,
    ...untilAnswered,
    enabled: hasBase(connection),
  });

/** Workspace files matching a mention query; runs only with a non-blank query. */
export const workspaceFilesQuery = (connection: Connection, query: string) =>
  queryOptions({
    queryKey: keys.workspaceFilesQueryKey(connection, query),
    queryFn: () => searchWorkspaceFiles(connection!, query.trim()),
    staleTime: 5_000,
    enabled: hasBase(connection) && query.trim() !== '',
  });

// Tarnwell server

const errorText = (error: unknown) =>
  userFacingFailureText((error instanceof Error && error.message) || (typeof error === 'string' && error) || stringifyRedacted(error) || '未知错误');

export function isMessagingEnabled(config: unknown): boolean {
  const tarnwell = (config as { tarnwell?: unknown } | null)?.tarnwell;
  const messaging = (tarnwell as { messaging?: unknown } | null)?.messaging;
  return (messaging as { enabled?: unknown } | null)?.enabled === true;
}

export interface ChannelItems {
  items: unknown[];
  error: string | null;
}

export interface MessagingOverview {
  scope: ServerScope;
  workspaceServerConfig: unknown;
  workspaceServerConfigError: string | null;
  messagingEnabled: boolean;
  health: unknown;
  healthError: string | null;
  bindings: unknown[];
  bindingsError: string | null;
  channels: { feishu: ChannelItems; dingtalk: ChannelItems; wechat: ChannelItems };
}

async function listOf(work: Promise<unknown>): Promise<ChannelItems> {
  try {
    return { items: itemsOf(await work), error: null };
  } catch (error) {
    return { items: [], error: errorText(error) };
  }
}

export async function loadMessagingOverview(scope: ServerScope): Promise<MessagingOverview> {
  const client = serverClientFor(scope);
  const w = scope.workspaceId;
  const [config, health, bindings, feishu, dingtalk, wechat] = await Promise.all([
    client.getConfig(w).then(
      (value) => ({ value, error: null as string | null }),
      (error: unknown) => ({ value: null, error: errorText(error) }),
    ),
    client.getRelaywickHealth(w).then(
      (probe) => ({ value: probe.ok ? probe.json : null, error: probe.ok ? null : `Request failed (${probe.status})` }),
      (error: unknown) => ({ value: null, error: errorText(error) }),
    ),
    listOf(client.getRelaywickBindings(w)),
    listOf(client.getRelaywickFeishuIdentities(w)),
    listOf(client.getRelaywickDingTalkIdentities(w)),
    listOf(client.getRelaywickWechatIdentities(w)),
  ]);
  return {
    scope,
    workspaceServerConfig: config.value,
    workspaceServerConfigError: config.error,
    messagingEnabled: isMessagingEnabled(config.value),
    health: health.value,
    healthError: health.error,
    bindings: bindings.items,
    bindingsError: bindings.error,
    channels: { feishu, dingtalk, wechat },
  };
}

/** A query over the workspace's server scope; `empty` when the workspace has none. */
function scoped<T>(connection: Connection, serverInfo: ServerInfo, empty: T, run: (scope: ServerScope) => Promise<T>) {
  return async (): Promise<T> => {
    const scope = await resolveServerScope(connection, serverInfo);
    return scope ? run(scope) : empty;
  };
}

export const routerStatusQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverScopeQueryKey(connection, serverInfo),
    queryFn: scoped<MessagingOverview | null>(connection, serverInfo, null, loadMessagingOverview),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const serverWorkspaceConfigQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverWorkspaceConfigQueryKey(connection, serverInfo),
    queryFn: scoped<unknown>(connection, serverInfo, null, (s) => serverClientFor(s).getConfig(s.workspaceId)),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const serverSkillsQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverSkillsQueryKey(connection, serverInfo),
    queryFn: scoped<unknown[]>(connection, serverInfo, [], async (s) => itemsOf(await serverClientFor(s).listSkills(s.workspaceId, { includeGlobal: true }))),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const serverAgentsQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverAgentsQueryKey(connection, serverInfo),
    queryFn: scoped<unknown[]>(connection, serverInfo, [], async (s) => itemsOf(await serverClientFor(s).listAgents(s.workspaceId))),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const serverCommandsQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverCommandsQueryKey(connection, serverInfo),
    queryFn: scoped<{ workspace: unknown[]; global: unknown[] }>(connection, serverInfo, { workspace: [], global: [] }, async (s) => {
      const client = serverClientFor(s);
      const [workspace, global] = await Promise.all([client.listCommands(s.workspaceId, 'workspace'), client.listCommands(s.workspaceId, 'global')]);
      return { workspace: itemsOf(workspace), global: itemsOf(global) };
    }),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export interface McpEntries {
  scope: ServerScope | null;
  workspace: McpServerEntry[];
  global: McpServerEntry[];
  /** The workspace's Tarnwell server did not answer: the entries were read from its files. */
  serverAway?: boolean;
}

export async function loadMcpEntries(connection: Connection, serverInfo: ServerInfo): Promise<McpEntries> {
  if (!connection) return { scope: null, workspace: [], global: [] };
  const scope = await resolveServerScope(connection, serverInfo);
  if (scope) {
    let answer;
    try {
      answer = await serverClientFor(scope).listMcp(scope.workspaceId);
    } catch (error) {
      const projectDir = editableProjectDir(connection);
      if (!serverUnreachable(error) || !projectDir) throw error;
      return { scope: null, ...(await mcpServersFromFiles(projectDir)), serverAway: true };
    }
    const keep = (entries: unknown): McpServerEntry[] =>
      (Array.isArray(entries) ? entries : []).flatMap((entry: Record<string, unknown>) => {
        const config = normalizeMcpServerConfig(entry?.config);
        if (!config) return [];
        return [
          {
            name: String(entry.name ?? ''),
            config,
            source: String(entry.source ?? ''),
            stored: entry.config as Record<string, unknown>,
            ...(entry.disabledByTools === true ? { disabledByTools: true } : {}),
            ...(typeof entry.file === 'string' && entry.file ? { file: entry.file } : {}),
          },
        ];
      });
    return { scope, workspace: keep(answer?.workspace), global: keep(answer?.global) };
  }
  const client = clientOf(connection);
  const [project, global] = await Promise.all([
    client.config.get({ directory: dir(connection) }).then(unwrapSdkResult),
    client.global.config.get().then(unwrapSdkResult),
  ]);
  return {
    scope: null,
    workspace: mcpServersFromConfig((project as { mcp?: unknown }).mcp, 'config.project'),
    global: mcpServersFromConfig((global as { mcp?: unknown }).mcp, 'config.global'),
  };
}

export const serverMcpQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverMcpQueryKey(connection, serverInfo),
    queryFn: () => loadMcpEntries(connection, serverInfo),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const serverPluginsQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.serverPluginsQueryKey(connection, serverInfo),
    queryFn: scoped<{ scope: ServerScope; items: unknown[]; loadOrder: unknown } | null>(connection, serverInfo, null, async (s) => {
      const answer = await serverClientFor(s).listPlugins(s.workspaceId, { includeGlobal: true });
      return { scope: s, items: itemsOf(answer), loadOrder: answer?.loadOrder ?? null };
    }),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const serverOpencodeConfigQuery = (connection: Connection, serverInfo: ServerInfo, scopeName = 'project') =>
  queryOptions({
    queryKey: keys.serverOpencodeConfigQueryKey(connection, serverInfo, scopeName),
    queryFn: scoped<unknown>(connection, serverInfo, null, (s) => serverClientFor(s).readOpencodeConfigFile(s.workspaceId, scopeName)),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const artifactsQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.artifactsQueryKey(connection, serverInfo),
    queryFn: scoped<unknown[]>(connection, serverInfo, [], async (s) => itemsOf(await serverClientFor(s).listArtifacts(s.workspaceId))),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const inboxQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.inboxQueryKey(connection, serverInfo),
    queryFn: scoped<unknown[]>(connection, serverInfo, [], async (s) => itemsOf(await serverClientFor(s).listInbox(s.workspaceId))),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const scheduledJobsQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.scheduledJobsQueryKey(connection, serverInfo),
    queryFn: scoped<unknown[]>(connection, serverInfo, [], async (s) => itemsOf(await serverClientFor(s).listScheduledJobs(s.workspaceId))),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const schedulerStatusQuery = (connection: Connection, serverInfo: ServerInfo) =>
  queryOptions({
    queryKey: keys.schedulerStatusQueryKey(connection, serverInfo),
    queryFn: scoped<unknown>(connection, serverInfo, null, (s) => serverClientFor(s).getSchedulerStatus(s.workspaceId)),
    staleTime: 0,
    enabled: Boolean(connection),
  });

export const scheduledJobLogsQuery = (connection: Connection, serverInfo: ServerInfo, jobId: string | null | undefined, lines = 200) =>
  queryOptions({
    queryKey: keys.scheduledJobLogsQueryKey(connection, serverInfo, jobId, lines),
    queryFn: scoped<unknown>(connection, serverInfo, null, (s) => serverClientFor(s).getScheduledJobLogs(s.workspaceId, jobId!, lines)),
    staleTime: 0,
    enabled: Boolean(connection) && Boolean(jobId?.trim()),
  });
