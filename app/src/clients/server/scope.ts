// Which Tarnwell server, and which server-side workspace on it, hold a
// workspace's configuration, skills, jobs and messaging.
import type { QueryClient } from '@tanstack/react-query';

import type { TarnwellServerInfo } from '../native/types';
import { engineInfoQuery, serverInfoQuery, workspacesQuery } from '../queries/options';
import { resolveWorkspaceConnection, type WorkspaceConnection } from '../workspace-connection';
import { createTarnwellServerClient, type TarnwellServerClient } from './client';
import type { ServerWorkspaceItem } from './types';
import { normalizeDirectoryPath, serverBaseUrlOf, workspaceIdFromServerUrl } from './urls';

export interface ServerScope {
  baseUrl: string;
  token?: string;
  hostToken?: string;
  workspaceId: string;
  source: 'local' | 'remote';
}

export type ServerScopeDraft = Omit<ServerScope, 'workspaceId'>;

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const optional = (value: unknown) => trimmed(value) || undefined;

export function serverClientFor(scope: Pick<ServerScope, 'baseUrl' | 'token' | 'hostToken'>): TarnwellServerClient {
  return createTarnwellServerClient({ baseUrl: scope.baseUrl, token: scope.token, hostToken: scope.hostToken });
}

/** The directory a server workspace serves: its OpenCode directory, else its own. */
export function serverWorkspaceDirectory(item: ServerWorkspaceItem): string {
  return normalizeDirectoryPath(trimmed(item.opencode?.directory) || trimmed(item.directory) || trimmed(item.path));
}

/** Completes a scope with the server-side workspace: the one serving the directory, else the preferred one. */
export async function resolveServerWorkspace(
  draft: ServerScopeDraft,
  preferredId: string | null | undefined,
  directory: string | null | undefined,
): Promise<ServerScope | null> {
  let id = trimmed(preferredId);
  const wanted = normalizeDirectoryPath(directory);
  try {
    const answer = await serverClientFor(draft).listWorkspaces();
    const items = Array.isArray(answer?.items) ? answer.items : [];
    if (wanted) {
      const match = items.find((item) => trimmed(item.id) && serverWorkspaceDirectory(item) === wanted);
      if (match) id = trimmed(match.id);
    }
    if (!id) id = trimmed(answer?.activeId) || trimmed(items[0]?.id);
  } catch {
    // A server that cannot list its workspaces keeps the preferred id.
  }
  return id ? { ...draft, workspaceId: id } : null;
}

export async function resolveServerScope(
  connection: WorkspaceConnection | null | undefined,
  serverInfo: TarnwellServerInfo | null | undefined,
): Promise<ServerScope | null> {
  if (!connection) return null;
  const workspace = connection.workspace;
  if (workspace.workspaceType === 'remote') {
    if (workspace.remoteType !== 'tarnwell') return null;
    const baseUrl = serverBaseUrlOf(trimmed(workspace.tarnwellHostUrl) || trimmed(workspace.baseUrl));
    if (!baseUrl) return null;
    const directory = trimmed(workspace.directory) || trimmed(workspace.path) || trimmed(connection.directory);
    const preferred =
      trimmed(workspace.tarnwellWorkspaceId) || workspaceIdFromServerUrl(workspace.tarnwellHostUrl) || workspaceIdFromServerUrl(workspace.baseUrl);
    const draft: ServerScopeDraft = {
      baseUrl,
      token: optional(workspace.tarnwellClientToken) ?? optional(workspace.tarnwellToken),
      hostToken: optional(workspace.tarnwellHostToken),
      source: 'remote',
    };
    return resolveServerWorkspace(draft, preferred, directory);
  }
  const baseUrl = serverBaseUrlOf(trimmed(serverInfo?.baseUrl) || trimmed(workspace.tarnwellHostUrl));
  if (!baseUrl) return null;
  const directory = trimmed(workspace.path) || trimmed(connection.directory);
  const draft: ServerScopeDraft = {
    baseUrl,
    token: optional(serverInfo?.clientToken) ?? optional(workspace.tarnwellClientToken) ?? optional(workspace.tarnwellToken),
    hostToken: optional(serverInfo?.hostToken) ?? optional(workspace.tarnwellHostToken),
    source: 'local',
  };
  return resolveServerWorkspace(draft, trimmed(workspace.tarnwellWorkspaceId) || workspace.id, directory);
}

export interface WorkspaceScope {
  config: WorkspaceConnection | null;
  scope: ServerScope | null;
  serverInfo: TarnwellServerInfo | null;
}

async function quietly<T>(work: Promise<T>): Promise<T | null> {
  try {
    return await work;
  } catch {
    return null;
  }
}

/** The connection, the scope and the server info of a workspace, from the query cache. */
export async function loadWorkspaceScope(queryClient: QueryClient, preferredId: string | null | undefined, desktop: boolean): Promise<WorkspaceScope> {
  const list = await queryClient.ensureQueryData(workspacesQuery());
  const engine = desktop ? await quietly(queryClient.ensureQueryData(engineInfoQuery())) : null;
  const serverInfo = desktop ? await quietly(queryClient.ensureQueryData(serverInfoQuery())) : null;
  const config = resolveWorkspaceConnection(list, engine, preferredId);
  const scope = await resolveServerScope(config, serverInfo);
  return { config, scope, serverInfo };
}
