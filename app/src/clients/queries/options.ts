// Query keys and options, written once; loaders ensure them, screens read them.
import { queryOptions } from '@tanstack/react-query';

import { appBuildInfo, engineInfo, tarnwellServerInfo, updaterEnvironment, workspaceBootstrap } from '../native/commands';
import { listSessions } from '../opencode/sessions';
import type { WorkspaceConnection } from '../workspace-connection';

export const queryKeys = {
  workspaces: ['desktop', 'workspaces'] as const,
  engine: ['desktop', 'engine'] as const,
  serverInfo: ['desktop', 'server-info'] as const,
  updaterEnvironment: ['desktop', 'updater-environment'] as const,
  buildInfo: ['desktop', 'build-info'] as const,
  sessions: (baseUrl: string, directory: string | null) => ['desktop', 'sessions', baseUrl, directory ?? ''] as const,
};

export const workspacesQuery = () => queryOptions({ queryKey: queryKeys.workspaces, queryFn: workspaceBootstrap, staleTime: 5_000 });
export const engineInfoQuery = () => queryOptions({ queryKey: queryKeys.engine, queryFn: engineInfo, staleTime: 5_000, retry: false });
export const serverInfoQuery = () => queryOptions({ queryKey: queryKeys.serverInfo, queryFn: tarnwellServerInfo, staleTime: 10_000, retry: false });
export const updaterEnvironmentQuery = () =>
  queryOptions({ queryKey: queryKeys.updaterEnvironment, queryFn: updaterEnvironment, staleTime: Number.POSITIVE_INFINITY, retry: false });
export const buildInfoQuery = () => queryOptions({ queryKey: queryKeys.buildInfo, queryFn: appBuildInfo, staleTime: Number.POSITIVE_INFINITY });

export const sessionsQuery = (connection: WorkspaceConnection | null) =>
  queryOptions({
    queryKey: queryKeys.sessions(connection?.baseUrl ?? '', connection?.directory ?? null),
    queryFn: () => (connection ? listSessions(connection) : Promise.resolve([])),
    staleTime: 2_000,
    enabled: Boolean(connection?.baseUrl),
  });
