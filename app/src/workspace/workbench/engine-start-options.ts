// The options of a local engine start, from the store's engine settings, the
// server's remote-access switch and the listed local workspaces.
import type { EngineStartOptions } from '@/clients/native/commands';
import type { EngineRuntime, TarnwellServerInfo, WorkspaceInfo } from '@/clients/native/types';

export interface EngineSettings {
  engineSource: string;
  engineCustomBinPath: string;
  engineRuntime: EngineRuntime;
  opencodeEnableExa: boolean;
}

export function engineStartOptionsFor(
  folderPath: string,
  settings: EngineSettings,
  serverInfo: Pick<TarnwellServerInfo, 'remoteAccessEnabled'> | null | undefined,
  workspaces: readonly WorkspaceInfo[],
): Required<EngineStartOptions> {
  const custom = settings.engineCustomBinPath.trim();
  const paths: string[] = [];
  for (const workspace of workspaces) {
    const path = workspace.workspaceType === 'remote' ? '' : (workspace.path ?? '').trim();
    if (path) paths.push(path);
  }
  const given = folderPath.trim();
  if (given && !paths.includes(given)) paths.unshift(given);
  return {
    preferSidecar: settings.engineSource === 'sidecar',
    opencodeBinPath: settings.engineSource === 'custom' && custom ? custom : null,
    opencodeEnableExa: settings.opencodeEnableExa,
    tarnwellRemoteAccess: serverInfo?.remoteAccessEnabled === true,
    runtime: settings.engineRuntime,
    workspacePaths: paths,
  };
}
