import { connectionStatusFor } from '@/clients/workspace-connection';
import { workspaceBusyLabels } from '@/workspace/workbench/busy-labels';
import type { Workbench } from '@/workspace/workbench/workbench-types';

export interface WorkspaceBusyState {
  serviceStarting: boolean;
  configReloading: boolean;
  runtimeLoading: boolean;
}

export function workspaceBusyState(workbench: Pick<Workbench, 'workspaceConfig' | 'workspaceBusyLabel' | 'workspaceConnectionStateById' | 'reloadBusy'>): WorkspaceBusyState {
  const workspace = workbench.workspaceConfig?.workspace ?? null;
  const runtimeLoading = Boolean(workspace) && workbench.workspaceBusyLabel === workspaceBusyLabels.loadingWorkspaceRuntime;
  const connecting = connectionStatusFor(workbench.workspaceConnectionStateById, workspace?.id).status === 'connecting';
  return {
    serviceStarting: Boolean(workspace && workspace.workspaceType !== 'remote' && (runtimeLoading || connecting)),
    configReloading: Boolean(workspace) && workbench.reloadBusy,
    runtimeLoading,
  };
}
