// Every query key of the interface. Keys start with "desktop"; OpenCode data
// ends with the connection tail, Tarnwell server data carries the scope tail
// (server tokens included, so a restarted server gets fresh entries). Actions
// invalidate by prefix.
import type { TarnwellServerInfo } from '../native/types';
import type { WorkspaceConnection } from '../workspace-connection';

type Connection = WorkspaceConnection | null | undefined;
type ServerInfo = TarnwellServerInfo | null | undefined;

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function connectionTail(connection: Connection): [string, string, string] {
  return [connection?.workspace.id || 'none', connection?.baseUrl || '', connection?.directory || ''];
}

export function scopeTail(connection: Connection, serverInfo: ServerInfo): string[] {
  const workspace = connection?.workspace;
  return [
    workspace?.id || 'none',
    text(workspace?.workspaceType) || 'none',
    text(workspace?.remoteType) || 'none',
    text(workspace?.tarnwellHostUrl),
    text(workspace?.tarnwellWorkspaceId),
    text(workspace?.baseUrl),
    text(workspace?.directory),
    connection?.directory || '',
    text(workspace?.path),
    text(serverInfo?.baseUrl),
    text(serverInfo?.clientToken),
    text(serverInfo?.hostToken),
  ];
}

/** FNV-1a (32 bit) over the token's code points, in base 36; "anon" for a blank token. */
export function tokenFingerprint(token: string | null | undefined): string {
  const value = token?.trim() ?? '';
  if (!value) return 'anon';
  let hash = 2166136261;
  for (const char of value) {
    hash ^= char.codePointAt(0)!;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

const sessionTail = (connection: Connection, sessionId: string | null | undefined) => [
  connection?.workspace.id || 'none',
  sessionId || 'none',
  connection?.baseUrl || '',
  connection?.directory || '',
];

export const queryKeys = {
  all: ['desktop'] as const,
  workspaces: ['desktop', 'workspaces'] as const,
  engine: ['desktop', 'engine'] as const,
  buildInfo: ['desktop', 'build-info'] as const,
  updaterEnvironment: ['desktop', 'updater-environment'] as const,
  serverInfo: ['desktop', 'server-info'] as const,
  sessionsPrefix: ['desktop', 'sessions'] as const,
  messagesPrefix: ['desktop', 'messages'] as const,
};

export const sessionsQueryKey = (c: Connection) => ['desktop', 'sessions', ...connectionTail(c)] as const;
export const messagesQueryKey = (c: Connection, sessionId: string | null | undefined) => ['desktop', 'messages', ...sessionTail(c, sessionId)] as const;
export const messagesPageQueryKey = (c: Connection, sessionId: string | null | undefined, limit = 120) =>
  [...messagesQueryKey(c, sessionId), limit] as const;
export const workspaceCommandsQueryKey = (c: Connection) => ['desktop', 'workspace-commands', ...connectionTail(c)] as const;
export const permissionsQueryKey = (c: Connection) => ['desktop', 'permissions', ...connectionTail(c)] as const;
export const questionsQueryKey = (c: Connection) => ['desktop', 'questions', ...connectionTail(c)] as const;
export const sessionTodosQueryKey = (c: Connection, sessionId: string | null | undefined) =>
  ['desktop', 'session-todos', ...sessionTail(c, sessionId)] as const;
export const opencodeConfigQueryKey = (c: Connection) => ['desktop', 'config', ...connectionTail(c)] as const;
export const providerStateQueryKey = (c: Connection) => ['desktop', 'provider-state', ...connectionTail(c)] as const;
export const skillsQueryKey = (c: Connection) => ['desktop', 'skills', ...connectionTail(c)] as const;
export const mcpStatusQueryKey = (c: Connection) => ['desktop', 'mcp-status', ...connectionTail(c)] as const;
export const workspaceAgentsQueryKey = (c: Connection) => ['desktop', 'workspace-agents', ...connectionTail(c)] as const;
export const workspaceFilesQueryKey = (c: Connection, query: string) => ['desktop', 'workspace-files', ...connectionTail(c), query.trim()] as const;

export const serverScopeQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-router', ...scopeTail(c, s)] as const;
export const scheduledJobsQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'scheduled-jobs', ...scopeTail(c, s)] as const;
export const scheduledJobLogsQueryKey = (c: Connection, s: ServerInfo, jobId: string | null | undefined, lines = 200) =>
  ['desktop', 'scheduled-job-logs', ...scopeTail(c, s), jobId || 'none', lines] as const;
export const schedulerStatusQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'scheduled-engine-status', ...scopeTail(c, s)] as const;
export const artifactsQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-artifacts', ...scopeTail(c, s)] as const;
export const inboxQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-inbox', ...scopeTail(c, s)] as const;
export const serverSkillsQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-skills', ...scopeTail(c, s)] as const;
export const serverAgentsQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-agents', ...scopeTail(c, s)] as const;
export const serverCommandsQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-commands', ...scopeTail(c, s)] as const;
export const serverMcpQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-mcp', ...scopeTail(c, s)] as const;
export const serverPluginsQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-plugins', ...scopeTail(c, s)] as const;
export const serverOpencodeConfigQueryKey = (c: Connection, s: ServerInfo, scope = 'project') =>
  ['desktop', 'tarnwell-opencode-config', ...scopeTail(c, s), scope] as const;
export const serverWorkspaceConfigQueryKey = (c: Connection, s: ServerInfo) => ['desktop', 'tarnwell-workspace-config', ...scopeTail(c, s)] as const;

const adminTail = (adminUrl: string | null | undefined, token: string | null | undefined) => [adminUrl?.trim() ?? '', tokenFingerprint(token)];
export const adminSchedulerTemplatesQueryKey = (adminUrl: string | null | undefined, token: string | null | undefined) =>
  ['desktop', 'admin-scheduler-templates', ...adminTail(adminUrl, token)] as const;
export const adminSkillMarketQueryKey = (adminUrl: string | null | undefined, token: string | null | undefined) =>
  ['desktop', 'admin-skill-market', ...adminTail(adminUrl, token)] as const;
export const adminWorkspaceSyncMcpQueryKey = (adminUrl: string | null | undefined, token: string | null | undefined) =>
  ['desktop', 'admin-workspace-sync-mcp', ...adminTail(adminUrl, token)] as const;
