import type { BuildInfo, EngineInfo, SandboxCleanupResult, TarnwellServerInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { PermissionReply } from '@/clients/prompts/session-actions';
import type { SensitiveMode } from '@/clients/server/types';
import type { ConnectionStatus, WorkspaceConnection } from '@/clients/workspace-connection';
import type { PendingRequest } from '../events/record-folds';
import type { WorkspaceBusyLabel } from './busy-labels';
import type { EngineAnswer } from './engine-answers';

export interface ReloadExecutionPolicy {
  mode: 'auto' | 'manual' | 'unsupported';
  canReload: boolean;
  canAutoReload: boolean;
}

/** Progress of the last sandbox creation, recovery or stop. */
export interface SandboxProgress {
  runId: string;
  /** The current step, as shown to the user. */
  stage: string;
  /** The steps so far, in order, no two equal neighbours. */
  logs: string[];
  error: string | null;
  containerName: string | null;
}

export interface CreateWorkspaceOptions {
  preset?: string;
  folderPath?: string | null;
  navigate?: boolean;
}

export interface RemoteWorkspaceInput {
  tarnwellHostUrl: string;
  tarnwellToken?: string | null;
  directory?: string | null;
  displayName?: string | null;
}

export interface WorkbenchState {
  isDesktop: boolean;
  workspaces: WorkspaceInfo[];
  selectedWorkspace: WorkspaceInfo | null;
  workspaceConfig: WorkspaceConnection | null;
  /** The session id of the current "/session/<id>" route, or null. */
  routeSessionId: string | null;
  sessions: OpencodeSession[];
  workspaceSessionsById: Record<string, OpencodeSession[]>;
  workspaceSessionLoadingById: Record<string, boolean>;
  /** Why an opened group shows no sessions (its engine is down, does not answer, refused), by workspace id. */
  workspaceSessionUnavailableById?: Record<string, string>;
  workspaceConnectionStateById: Record<string, ConnectionStatus>;
  pendingPermissions: PendingRequest[];
  pendingQuestions: PendingRequest[];
  buildInfo: BuildInfo | null;
  engineInfo: EngineInfo | null;
  serverInfo: TarnwellServerInfo | null;
  sandboxProgress: SandboxProgress | null;
  activatingWorkspaceId: string | null;
  /** The workspace of each session opened from a list (sidebar, palette), by session id. */
  sessionWorkspaceHints: Readonly<Record<string, string>>;
  workspaceBusy: boolean;
  workspaceBusyLabel: WorkspaceBusyLabel | null;
  workspaceBusyStartedAt: number | null;
  interruptionBusy: boolean;
  /** The selected workspace's engine is not there yet or has not answered since its connection changed. */
  engineWaiting?: boolean;
  /** Settles once an engine can take what is sent to the workspace, with the connection to use; `{ failed }` with why when none is coming; null when none answered in time. */
  whenEngineAnswers?: (workspaceId: string) => Promise<EngineAnswer>;
  reloadBusy: boolean;
  reloadBusyLabel: string | null;
  reloadBusyStartedAt: number | null;
  canReloadWorkspaceEngine: boolean;
  reloadExecutionPolicy: ReloadExecutionPolicy;
  workspaceAutoReloadAvailable: boolean;
  workspaceAutoReloadLoaded: boolean;
  workspaceAutoReloadEnabled: boolean;
  workspaceAutoReloadResumeEnabled: boolean;
  /** Why the workspace's `.opencode/tarnwell.json` could not be read, or null. */
  workspaceAutoReloadError: string | null;
}

export interface CreateSessionOptions {
  /** The workspace to make it in (the selected one when not given). */
  workspaceId?: string;
  /** Where to make it, when the caller already knows which engine takes it. */
  connection?: WorkspaceConnection;
  /** Stored with the session, so a creation whose answer was lost can be found instead of made twice. */
  creationKey?: string;
  /** Whether the page moves to the new session (it does unless false). */
  navigate?: boolean;
}

export interface WorkbenchOperations {
  refreshWorkbench(): Promise<void>;
  refreshSessionQueries(): Promise<void>;
  selectWorkspace(workspaceId: string, options?: { navigate?: boolean }): Promise<boolean>;
  /** The workspace a running switch is heading to, or null when none runs. */
  switchTarget(): string | null;
  /** "信任并启动" for an imported workspace that waits for trust: starts its engine and opens its sessions. */
  trustWorkspace(workspaceId: string): Promise<boolean>;
  /** Remembers which workspace a session about to be opened belongs to. */
  noteSessionWorkspace(sessionId: string, workspaceId: string): void;
  createLocalWorkspace(options?: CreateWorkspaceOptions): Promise<WorkspaceInfo | null>;
  createSandboxWorkspace(options?: CreateWorkspaceOptions): Promise<WorkspaceInfo | null>;
  createRemoteWorkspace(input: RemoteWorkspaceInput): Promise<void>;
  updateRemoteWorkspace(workspaceId: string, input: RemoteWorkspaceInput): Promise<void>;
  testWorkspaceConnection(workspaceId: string): Promise<boolean>;
  recheckWorkspaceConnection(workspaceId: string): Promise<boolean>;
  renameWorkspaceDisplayName(workspaceId: string, displayName: string | null): Promise<void>;
  recoverWorkspace(workspaceId: string): Promise<boolean>;
  stopSandboxWorkspace(workspaceId: string): Promise<boolean>;
  /** Removes the application's containers; the sandbox workers in them read as stopped. */
  cleanupSandboxContainers(): Promise<SandboxCleanupResult>;
  forgetWorkspace(workspaceId: string): Promise<void>;
  exportWorkspaceArchive(workspaceId?: string, sensitive?: SensitiveMode, includeFiles?: readonly string[]): Promise<void>;
  importWorkspaceArchive(): Promise<void>;
  createWorkspaceSession(options?: CreateSessionOptions): Promise<string | null>;
  abortWorkspaceSession(sessionId: string): Promise<void>;
  renameWorkspaceSession(sessionId: string, title: string): Promise<void>;
  deleteWorkspaceSession(sessionId: string): Promise<void>;
  respondPermission(requestId: string, reply: PermissionReply): Promise<void>;
  respondQuestion(requestId: string, answers: string[][]): Promise<void>;
  rejectPendingQuestion(requestId: string): Promise<void>;
  reloadWorkspaceEngine(): Promise<boolean>;
  setWorkspaceAutoReloadEnabled(enabled: boolean): Promise<boolean>;
  setWorkspaceAutoReloadResumeEnabled(enabled: boolean): Promise<boolean>;
  /** Reads the workspace's reload switches from its file again (the file may have been mended meanwhile). */
  rereadWorkspaceAutoReload(): void;
}

export type Workbench = WorkbenchState & WorkbenchOperations;
