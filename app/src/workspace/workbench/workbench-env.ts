// What the workbench operations need of the provider: current data through
// getters (operations outlive renders), the provider's own state setters and
// navigation. Tests build one from plain values.
import type { QueryClient } from '@tanstack/react-query';
import type { EngineInfo, TarnwellServerInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import type { ConnectionStatus, ConnectionStatusMap, WorkspaceConnection } from '@/clients/workspace-connection';
import { errorMessageText } from '@/lib/redact';
import type { WorkspaceBusyLabel } from './busy-labels';

export type WorkbenchRoute = { to: '/session' } | { to: '/session/$sessionId'; sessionId: string; replace?: boolean } | { to: '/settings/advanced' };

export interface WorkbenchEnv {
  isDesktop: boolean;
  queryClient: QueryClient;
  navigate(route: WorkbenchRoute): Promise<void> | void;
  list(): WorkspaceList | null;
  engine(): EngineInfo | null;
  serverInfo(): TarnwellServerInfo | null;
  connection(): WorkspaceConnection | null;
  routeSessionId(): string | null;
  /** The kept status records (before the watched-workspace rule). */
  statuses(): ConnectionStatusMap;
  setStatus(workspaceId: string, change: Partial<Omit<ConnectionStatus, 'checkedAt'>>): void;
  setBusy(label: WorkspaceBusyLabel | null): void;
  setActivating(workspaceId: string | null): void;
  setInterruptionBusy(busy: boolean): void;
  /** Marks the workspace whose last session was restored (null clears). */
  markRestored(workspaceId: string | null): void;
  /** Remembers which workspace a session belongs to before its workspace's list has it. */
  noteSessionWorkspace?(sessionId: string, workspaceId: string): void;
}

/** The text of a failure shown to the user; "未知错误" when it has none. */
export const failureText = (error: unknown): string => errorMessageText(error) || '未知错误';

// Errors already shown to the user, so an outer operation does not show them twice.
const reported = new WeakSet<object>();
export const markReported = (error: unknown) => {
  if (error && typeof error === 'object') reported.add(error);
};
export const wasReported = (error: unknown) => Boolean(error && typeof error === 'object' && reported.has(error));

export const listedWorkspace = (env: WorkbenchEnv, workspaceId: string | null | undefined): WorkspaceInfo | null => {
  const id = workspaceId?.trim() ?? '';
  return (id && env.list()?.workspaces.find((workspace) => workspace.id === id)) || null;
};
