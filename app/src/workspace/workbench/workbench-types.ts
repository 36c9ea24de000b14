import type { BuildInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';

export interface ConnectionStatus {
  status: 'idle' | 'connecting' | 'connected' | 'error';
  message: string | null;
  checkedAt: number | null;
}

export interface ReloadExecutionPolicy {
  mode: 'auto' | 'manual' | 'unsupported';
  canReload: boolean;
  canAutoReload: boolean;
}

export interface Workbench {
  isDesktop: boolean;
  workspaces: WorkspaceInfo[];
  selectedWorkspace: WorkspaceInfo | null;
  workspaceConfig: WorkspaceConnection | null;
  workspaceSessionsById: Record<string, OpencodeSession[]>;
  workspaceSessionLoadingById: Record<string, boolean>;
  workspaceConnectionStateById: Record<string, ConnectionStatus>;
  activatingWorkspaceId: string | null;
  workspaceBusy: boolean;
  interruptionBusy: boolean;
  reloadBusy: boolean;
  reloadExecutionPolicy: ReloadExecutionPolicy;
  buildInfo: BuildInfo | null;
  selectWorkspace(workspaceId: string, options?: { navigate?: boolean }): Promise<boolean>;
  createWorkspaceSession(options?: { workspaceId?: string }): Promise<string | null>;
  createLocalWorkspace(): Promise<WorkspaceInfo | null>;
  renameWorkspaceDisplayName(workspaceId: string, displayName: string | null): Promise<void>;
  renameWorkspaceSession(sessionId: string, title: string): Promise<void>;
  deleteWorkspaceSession(sessionId: string): Promise<void>;
  forgetWorkspace(workspaceId: string): Promise<void>;
  recoverWorkspace(workspaceId: string): Promise<boolean>;
  testWorkspaceConnection(workspaceId: string): Promise<boolean>;
  abortWorkspaceSession(sessionId: string): Promise<void>;
  reloadWorkspaceEngine(): Promise<boolean>;
}

const idle: ConnectionStatus = Object.freeze({ status: 'idle', message: null, checkedAt: null }) as ConnectionStatus;

export function connectionStatusFor(map: Record<string, ConnectionStatus>, workspaceId: string | null | undefined): ConnectionStatus {
  const id = workspaceId?.trim();
  return (id && map[id]) || idle;
}

export function isSandboxWorker(workspace: WorkspaceInfo): boolean {
  const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
  return workspace.sandboxBackend === 'docker' || !blank(workspace.sandboxRunId) || !blank(workspace.sandboxContainerName);
}
