export interface WorkspaceInfo {
  id: string;
  name?: string | null;
  path?: string | null;
  preset?: string | null;
  workspaceType?: 'local' | 'remote' | string | null;
  remoteType?: string | null;
  baseUrl?: string | null;
  directory?: string | null;
  displayName?: string | null;
  tarnwellHostUrl?: string | null;
  tarnwellToken?: string | null;
  tarnwellWorkspaceId?: string | null;
  tarnwellWorkspaceName?: string | null;
  sandboxBackend?: string | null;
  sandboxRunId?: string | null;
  sandboxContainerName?: string | null;
  [key: string]: unknown;
}

export interface WorkspaceList {
  selectedId?: string | null;
  watchedId?: string | null;
  activeId?: string | null;
  workspaces: WorkspaceInfo[];
}

export interface EngineInfo {
  running: boolean;
  runtime: 'direct' | 'tarnwell-orchestrator';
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

export interface TarnwellServerInfo {
  running: boolean;
  baseUrl?: string | null;
  [key: string]: unknown;
}

export interface UpdaterEnvironment {
  supported: boolean;
  reason: string | null;
  executablePath: string | null;
  appBundlePath: string | null;
}

export interface BuildInfo {
  version: string;
  [key: string]: unknown;
}
