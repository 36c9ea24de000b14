// One typed wrapper per native command that this part of the interface uses.
// Outside the desktop host, read-like commands give neutral values.
import { hostBridge } from '@/core/bridge/host';
import type { BuildInfo, EngineInfo, TarnwellServerInfo, UpdaterEnvironment, WorkspaceInfo, WorkspaceList } from './types';

export async function invokeNative<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(`${command} is only available in the desktop runtime.`);
  try {
    return await bridge.invoke<T>(command, args);
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

export const emptyWorkspaceList: WorkspaceList = { selectedId: null, workspaces: [] };

export async function workspaceBootstrap(): Promise<WorkspaceList> {
  if (!hostBridge()) return emptyWorkspaceList;
  return invokeNative<WorkspaceList>('workspace_bootstrap');
}

export const engineInfo = () => invokeNative<EngineInfo>('engine_info');
export const tarnwellServerInfo = () => invokeNative<TarnwellServerInfo>('tarnwell_server_info');
export const appBuildInfo = () => (hostBridge() ? invokeNative<BuildInfo>('app_build_info') : Promise.resolve(null));

export const WEB_UPDATER_ENVIRONMENT: UpdaterEnvironment = {
  supported: false,
  reason: 'Desktop updater is unavailable in the web preview.',
  executablePath: null,
  appBundlePath: null,
};

export async function updaterEnvironment(): Promise<UpdaterEnvironment> {
  if (!hostBridge()) return WEB_UPDATER_ENVIRONMENT;
  return invokeNative<UpdaterEnvironment>('updater_environment');
}

export const workspaceSetSelected = (workspaceId: string) => invokeNative<WorkspaceList>('workspace_set_selected', { workspaceId });
export const workspaceForget = (workspaceId: string) => invokeNative<WorkspaceList>('workspace_forget', { workspaceId });
export const workspaceUpdateDisplayName = (workspaceId: string, displayName: string | null) =>
  invokeNative<WorkspaceList>('workspace_update_display_name', { workspaceId, displayName });
export const workspaceCreate = (folderPath: string, name: string) =>
  invokeNative<WorkspaceList>('workspace_create', { folderPath, name, preset: 'starter' });

export async function revealPathInFileManager(path: string): Promise<void> {
  if (!path.trim()) throw new Error('Path is required.');
  const bridge = hostBridge();
  if (!bridge) throw new Error('Reveal is only available in the desktop runtime.');
  try {
    await bridge.host('opener', 'reveal_item_in_dir', { path });
  } catch {
    await bridge.host('opener', 'open_path', { path });
  }
}

export async function chooseFolder(title: string): Promise<string | null> {
  const bridge = hostBridge();
  if (!bridge) return null;
  const picked = await bridge.host<string | string[] | null>('dialog', 'open', { directory: true, multiple: false, title });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

export type { WorkspaceInfo };
