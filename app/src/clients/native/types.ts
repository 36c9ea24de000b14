// Records the native commands answer. Every key is written by the core; absent
// values arrive as null.

export interface WorkspaceInfo {
  id: string;
  name?: string | null;
  path?: string | null;
  preset?: string | null;
  createdAt?: number | null;
  workspaceType?: 'local' | 'remote' | string | null;
  remoteType?: 'tarnwell' | 'opencode' | string | null;
  baseUrl?: string | null;
  directory?: string | null;
  displayName?: string | null;
  tarnwellHostUrl?: string | null;
  tarnwellToken?: string | null;
  tarnwellClientToken?: string | null;
  tarnwellHostToken?: string | null;
  tarnwellWorkspaceId?: string | null;
  tarnwellWorkspaceName?: string | null;
  sandboxBackend?: string | null;
  sandboxRunId?: string | null;
  sandboxContainerName?: string | null;
  /** In list answers: a local workspace whose folder is no longer there. */
  pathMissing?: boolean | null;
  /** An imported local workspace waiting for the user's trust: what its folder would run. No engine starts there until then. */
  pendingTrust?: string[] | null;
  [key: string]: unknown;
}

/**
 * What the start-up read found wrong with the workspace list file: a corrupt
 * one moved aside to `keptAt` ("setAside"), one that could not be moved
 * ("corrupt") or one that could not be read ("unreadable").
 */
export interface WorkspaceListNotice {
  kind: 'setAside' | 'corrupt' | 'unreadable' | (string & {});
  path: string;
  keptAt?: string | null;
  cause: string;
}

/** The application's data folder, when its disk was full at start-up: nothing saved there can be written. */
export interface DiskFullNotice {
  path: string;
  availableBytes: number;
}

export interface WorkspaceList {
  selectedId?: string | null;
  watchedId?: string | null;
  activeId?: string | null;
  workspaces: WorkspaceInfo[];
  /** Only in the answer of workspace_bootstrap. */
  notice?: WorkspaceListNotice | null;
  /** Only in the answer of workspace_bootstrap. */
  diskFull?: DiskFullNotice | null;
}

export interface WorkspaceTarnwellConfig {
  version: number;
  workspace: { name: string; createdAt: number | null; preset: string | null } | null;
  authorizedRoots: string[];
  // A member the file leaves out is read as null.
  reload: { auto: boolean | null; resume: boolean | null } | null;
}

export interface ExecResult {
  ok: boolean;
  status: number;
  stdout: string;
  stderr: string;
}

export type EngineRuntime = 'direct' | 'tarnwell-orchestrator';

export interface EngineInfo {
  running: boolean;
  runtime: EngineRuntime | string;
  baseUrl: string | null;
  projectDir: string | null;
  hostname: string | null;
  port: number | null;
  opencodeUsername: string | null;
  opencodePassword: string | null;
  pid: number | null;
  lastStdout: string | null;
  lastStderr: string | null;
}

export interface EngineDoctorResult {
  found: boolean;
  inPath: boolean;
  resolvedPath: string | null;
  version: string | null;
  supportsServe: boolean;
  notes: string[];
  serveHelpStatus: number | null;
  serveHelpStdout: string | null;
  serveHelpStderr: string | null;
}

export interface TarnwellServerInfo {
  running: boolean;
  remoteAccessEnabled: boolean;
  host?: string | null;
  port?: number | null;
  baseUrl?: string | null;
  connectUrl?: string | null;
  mdnsUrl?: string | null;
  lanUrl?: string | null;
  clientToken?: string | null;
  ownerToken?: string | null;
  hostToken?: string | null;
  pid?: number | null;
  lastStdout?: string | null;
  lastStderr?: string | null;
}

export interface SandboxDoctorResult {
  installed: boolean;
  daemonRunning: boolean;
  permissionOk: boolean;
  ready: boolean;
  error?: string | null;
  [key: string]: unknown;
}

export interface SandboxCleanupResult {
  candidates: string[];
  removed: string[];
  errors: string[];
}

export interface DetachedHostInfo {
  tarnwellUrl: string;
  token: string;
  ownerToken: string | null;
  hostToken: string;
  port: number;
  /** Docker mode only. */
  sandboxBackend?: string;
  sandboxRunId?: string;
  sandboxContainerName?: string;
}

export interface SandboxProbeReport {
  startedAt?: number;
  finishedAt?: number;
  runId?: string;
  workspacePath?: string;
  ready?: boolean;
  doctor?: SandboxDoctorResult;
  cleanup?: { containerName?: string; containerRemoved?: boolean; workspaceRemoved?: boolean; errors?: string[] };
  error?: string;
  [key: string]: unknown;
}

export interface OpencodeCacheReset {
  removed: string[];
  missing: string[];
  errors: string[];
}

export interface WorkspaceExportResult {
  outputPath: string;
  included: number;
  excluded: string[];
  /** Plugin entries left out because they name a file of this machine that does not travel. */
  notCarried?: string[];
  /** Absolute paths of this machine the configuration named, replaced in the archive: "<where> <path>". */
  localPaths?: string[];
  /** Where the secret values replaced by [REDACTED] stood (with "exclude"). */
  redacted?: string[];
}

export interface AppBuildInfo {
  version: string;
  gitSha?: string | null;
  buildEpoch?: number | string | null;
  tarnwellDevMode: boolean;
}

/** Older name of AppBuildInfo, kept for the frame's imports. */
export type BuildInfo = AppBuildInfo;

export interface UpdaterEnvironment {
  supported: boolean;
  reason: string | null;
  executablePath: string | null;
  appBundlePath: string | null;
}

export interface RemoteWorkspaceFields {
  baseUrl?: string | null;
  directory?: string | null;
  displayName?: string | null;
  remoteType?: string | null;
  tarnwellHostUrl?: string | null;
  tarnwellToken?: string | null;
  tarnwellClientToken?: string | null;
  tarnwellHostToken?: string | null;
  tarnwellWorkspaceId?: string | null;
  tarnwellWorkspaceName?: string | null;
  sandboxBackend?: string | null;
  sandboxRunId?: string | null;
  sandboxContainerName?: string | null;
}
