// One typed wrapper per native command. In the desktop window a wrapper
// invokes its command with camelCase arguments (absent optional values sent as
// null) and passes the result or the core's error text on unchanged. In the
// web preview nothing is called: reads answer a neutral value of the result's
// shape, mutations an ExecResult (or errors entry) that says the action is
// desktop-only, and the two start-type commands reject.
import { hostBridge } from '@/core/bridge/host';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import type {
  AppBuildInfo,
  DetachedHostInfo,
  EngineDoctorResult,
  EngineInfo,
  EngineRuntime,
  ExecResult,
  OpencodeCacheReset,
  RemoteWorkspaceFields,
  SandboxCleanupResult,
  SandboxDoctorResult,
  SandboxProbeReport,
  TarnwellServerInfo,
  UpdaterEnvironment,
  WorkspaceExportResult,
  WorkspaceInfo,
  WorkspaceList,
  WorkspaceTarnwellConfig,
} from './types';

export const WEB_PREVIEW_VERSION = '0.11.199';

/** Invokes a command through the host; rejects with the core's text as an Error. */
export async function invokeNative<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(`${command} is only available in the desktop runtime.`);
  try {
    return await bridge.invoke<T>(command, args);
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

const orNull = <T>(value: T | undefined): T | null => (value === undefined ? null : value);
const desktopOnly = (stderr: string): ExecResult => ({ ok: false, status: 1, stdout: '', stderr });

const idleEngine = (runtime: string, projectDir: string | null): EngineInfo => ({
  running: false,
  runtime,
  baseUrl: null,
  projectDir,
  hostname: null,
  port: null,
  opencodeUsername: null,
  opencodePassword: null,
  pid: null,
  lastStdout: null,
  lastStderr: null,
});

const idleServer = (remoteAccessEnabled: boolean): TarnwellServerInfo => ({
  running: false,
  remoteAccessEnabled,
  host: null,
  port: null,
  baseUrl: null,
  connectUrl: null,
  mdnsUrl: null,
  lanUrl: null,
  clientToken: null,
  ownerToken: null,
  hostToken: null,
  pid: null,
  lastStdout: null,
  lastStderr: null,
});

const REMOTE_KEYS = [
  'directory',
  'displayName',
  'remoteType',
  'tarnwellHostUrl',
  'tarnwellToken',
  'tarnwellClientToken',
  'tarnwellHostToken',
  'tarnwellWorkspaceId',
  'tarnwellWorkspaceName',
  'sandboxBackend',
  'sandboxRunId',
  'sandboxContainerName',
] as const;

function remoteArgs(fields: RemoteWorkspaceFields): Record<string, unknown> {
  const args: Record<string, unknown> = { baseUrl: orNull(fields.baseUrl) };
  for (const key of REMOTE_KEYS) args[key] = orNull(fields[key]);
  return args;
}

// Workspace list

export async function nativeWorkspaceBootstrap(): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { workspaces: [] };
  return invokeNative('workspace_bootstrap');
}

export async function nativeWorkspaceSetSelected(workspaceId: string): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { selectedId: workspaceId, workspaces: [] };
  return invokeNative('workspace_set_selected', { workspaceId });
}

export async function nativeWorkspaceSetRuntimeActive(workspaceId?: string | null): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { selectedId: workspaceId ?? null, workspaces: [] };
  return invokeNative('workspace_set_runtime_active', { workspaceId: workspaceId ?? '' });
}

export interface WorkspaceCreateInput {
  folderPath: string;
  name: string;
  preset: string;
}

export async function nativeWorkspaceCreate({ folderPath, name, preset }: WorkspaceCreateInput): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) {
    const workspace: WorkspaceInfo = { id: 'mock-workspace', name, displayName: name, path: folderPath, preset, workspaceType: 'local' };
    return { selectedId: workspace.id, workspaces: [workspace] };
  }
  return invokeNative('workspace_create', { folderPath, name, preset });
}

export async function nativeWorkspaceCreateRemote(fields: RemoteWorkspaceFields): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) {
    const args = remoteArgs(fields);
    const name = fields.displayName || fields.tarnwellWorkspaceName || fields.tarnwellHostUrl || fields.baseUrl || '';
    const workspace: WorkspaceInfo = {
      ...(args as Partial<WorkspaceInfo>),
      id: 'mock-remote-workspace',
      name,
      path: '',
      preset: 'remote',
      workspaceType: 'remote',
      remoteType: fields.remoteType || 'tarnwell',
    };
    return { selectedId: workspace.id, workspaces: [workspace] };
  }
  return invokeNative('workspace_create_remote', remoteArgs(fields));
}

export async function nativeWorkspaceUpdateRemote(workspaceId: string, fields: RemoteWorkspaceFields): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { workspaces: [] };
  return invokeNative('workspace_update_remote', { workspaceId, ...remoteArgs(fields) });
}

export async function nativeWorkspaceUpdateDisplayName(workspaceId: string, displayName: string | null): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { workspaces: [] };
  return invokeNative('workspace_update_display_name', { workspaceId, displayName: orNull(displayName) });
}

/** `undoAdd`: a workspace added in this run is taken back, the files that add made in its folder included. */
export async function nativeWorkspaceForget(workspaceId: string, options: { undoAdd?: boolean } = {}): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { workspaces: [] };
  return invokeNative('workspace_forget', options.undoAdd ? { workspaceId, undoAdd: true } : { workspaceId });
}

/** The user trusts what an imported workspace's folder runs; its engine may start from then on. */
export async function nativeWorkspaceTrust(workspaceId: string): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { workspaces: [] };
  return invokeNative('workspace_trust', { workspaceId });
}

/**
 * `sensitive` decides the configuration's secret values; without it an export holding any is refused.
 * `includeFiles` names files the secret-file rule would leave out that the user chose to carry one by one.
 */
export async function nativeWorkspaceExportConfig(
  workspaceId: string,
  outputPath: string,
  sensitive?: string | null,
  includeFiles: readonly string[] = [],
): Promise<WorkspaceExportResult> {
  if (!isDesktopRuntime()) return { outputPath, included: 0, excluded: [] };
  return invokeNative('workspace_export_config', {
    workspaceId,
    outputPath,
    sensitive: orNull(sensitive ?? undefined),
    ...(includeFiles.length ? { includeFiles: [...includeFiles] } : {}),
  });
}

export async function nativeWorkspaceImportConfig(archivePath: string, targetDir: string, name?: string | null): Promise<WorkspaceList> {
  if (!isDesktopRuntime()) return { workspaces: [] };
  return invokeNative('workspace_import_config', { archivePath, targetDir, name: orNull(name) });
}

export async function nativeWorkspaceTarnwellRead(workspacePath: string): Promise<WorkspaceTarnwellConfig> {
  if (!isDesktopRuntime()) {
    const trimmed = workspacePath.trim();
    return { version: 1, workspace: null, authorizedRoots: trimmed ? [trimmed] : [], reload: null };
  }
  return invokeNative('workspace_tarnwell_read', { workspacePath });
}

export async function nativeWorkspaceTarnwellWrite(workspacePath: string, config: WorkspaceTarnwellConfig): Promise<ExecResult> {
  if (!isDesktopRuntime()) return desktopOnly('Local workspace config writes are only available in the desktop runtime.');
  return invokeNative('workspace_tarnwell_write', { workspacePath, config });
}

// Sandbox

export interface StartDetachedInput {
  workspacePath: string;
  sandboxBackend?: string | null;
  runId?: string | null;
  tarnwellToken?: string | null;
  tarnwellHostToken?: string | null;
}

export async function nativeOrchestratorStartDetached(input: StartDetachedInput): Promise<DetachedHostInfo> {
  if (!isDesktopRuntime()) throw new Error('Detached sandbox startup is only available in the desktop runtime.');
  return invokeNative('orchestrator_start_detached', {
    workspacePath: input.workspacePath,
    sandboxBackend: orNull(input.sandboxBackend),
    runId: orNull(input.runId),
    tarnwellToken: orNull(input.tarnwellToken),
    tarnwellHostToken: orNull(input.tarnwellHostToken),
  });
}

export async function nativeSandboxDoctor(): Promise<SandboxDoctorResult> {
  if (!isDesktopRuntime()) {
    return {
      installed: false,
      daemonRunning: false,
      permissionOk: false,
      ready: false,
      error: 'Sandbox Docker checks are only available in the desktop runtime.',
    };
  }
  return invokeNative('sandbox_doctor');
}

export async function nativeSandboxStop(containerName: string): Promise<ExecResult> {
  if (!isDesktopRuntime()) return desktopOnly('Sandbox stop is only available in the desktop runtime.');
  return invokeNative('sandbox_stop', { containerName });
}

export async function nativeSandboxCleanup(): Promise<SandboxCleanupResult> {
  if (!isDesktopRuntime()) return { candidates: [], removed: [], errors: ['Docker cleanup is only available in the desktop runtime.'] };
  return invokeNative('sandbox_cleanup_tarnwell_containers');
}

export async function nativeSandboxDebugProbe(): Promise<SandboxProbeReport> {
  if (!isDesktopRuntime()) throw new Error('Sandbox probe is only available in the desktop runtime.');
  return invokeNative('sandbox_debug_probe');
}

// Engine

export interface EngineStartOptions {
  preferSidecar?: boolean;
  runtime?: EngineRuntime | null;
  workspacePaths?: string[] | null;
  opencodeBinPath?: string | null;
  opencodeEnableExa?: boolean | null;
  tarnwellRemoteAccess?: boolean | null;
}

export async function nativeEngineStart(projectDir: string, options: EngineStartOptions = {}): Promise<EngineInfo> {
  if (!isDesktopRuntime()) return idleEngine(options.runtime || 'direct', projectDir);
  return invokeNative('engine_start', {
    projectDir,
    preferSidecar: options.preferSidecar ?? false,
    runtime: orNull(options.runtime),
    workspacePaths: orNull(options.workspacePaths),
    opencodeBinPath: orNull(options.opencodeBinPath),
    opencodeEnableExa: orNull(options.opencodeEnableExa),
    tarnwellRemoteAccess: orNull(options.tarnwellRemoteAccess),
  });
}

export async function nativeEngineStop(): Promise<EngineInfo> {
  if (!isDesktopRuntime()) return idleEngine('direct', null);
  return invokeNative('engine_stop');
}

export async function nativeEngineInfo(): Promise<EngineInfo> {
  if (!isDesktopRuntime()) return idleEngine('direct', null);
  return invokeNative('engine_info');
}

export async function nativeEngineDoctor(options: { preferSidecar?: boolean; opencodeBinPath?: string | null } = {}): Promise<EngineDoctorResult> {
  if (!isDesktopRuntime()) {
    return {
      found: false,
      inPath: false,
      resolvedPath: null,
      version: null,
      supportsServe: false,
      notes: ['Engine doctor is only available in the desktop runtime.'],
      serveHelpStatus: null,
      serveHelpStdout: null,
      serveHelpStderr: null,
    };
  }
  return invokeNative('engine_doctor', { preferSidecar: options.preferSidecar ?? false, opencodeBinPath: orNull(options.opencodeBinPath) });
}

export async function nativeEngineInstall(): Promise<ExecResult> {
  if (!isDesktopRuntime()) return desktopOnly('Engine install is only available in the desktop runtime.');
  return invokeNative('engine_install');
}

export async function nativeResetOpencodeCache(): Promise<OpencodeCacheReset> {
  if (!isDesktopRuntime()) return { removed: [], missing: [], errors: ['Cache repair is only available in the desktop runtime.'] };
  return invokeNative('reset_opencode_cache');
}

// Application

export async function nativeAppBuildInfo(): Promise<AppBuildInfo> {
  if (!isDesktopRuntime()) return { version: WEB_PREVIEW_VERSION, tarnwellDevMode: false };
  return invokeNative('app_build_info');
}

/** The `plugin` entry of the scheduler plugin shipped with the application (its folder's file URL), or null without one. */
export async function nativeSchedulerPluginEntry(): Promise<string | null> {
  if (!isDesktopRuntime()) return null;
  return invokeNative('scheduler_plugin_entry');
}

export async function nativeNukeConfigAndExit(): Promise<void> {
  if (!isDesktopRuntime()) return;
  await invokeNative('nuke_tarnwell_and_opencode_config_and_exit');
}

export const WEB_UPDATER_ENVIRONMENT: UpdaterEnvironment = Object.freeze({
  supported: false,
  reason: 'Desktop updater is unavailable in the web preview.',
  executablePath: null,
  appBundlePath: null,
});

export async function nativeUpdaterEnvironment(): Promise<UpdaterEnvironment> {
  if (!isDesktopRuntime()) return { ...WEB_UPDATER_ENVIRONMENT };
  return invokeNative('updater_environment');
}

// Tarnwell server

export async function nativeServerInfo(): Promise<TarnwellServerInfo> {
  if (!isDesktopRuntime()) return idleServer(false);
  return invokeNative('tarnwell_server_info');
}

export async function nativeServerRestart(options: { remoteAccessEnabled?: boolean | null } = {}): Promise<TarnwellServerInfo> {
  if (!isDesktopRuntime()) return idleServer(options.remoteAccessEnabled ?? false);
  return invokeNative('tarnwell_server_restart', { remoteAccessEnabled: orNull(options.remoteAccessEnabled) });
}
