// The remote and sandbox worker operations of the workbench.
import { toast } from 'sonner';
import { isRemoteWorkspace, isSandboxWorkspace } from '@/clients/workspace-connection';
import { createRemoteWorkerOperations } from './remote-worker-operations';
import { createSandboxWorkerOperations } from './sandbox-worker-operations';
import { listedWorkspace, type WorkbenchEnv } from './workbench-env';

export function createWorkerOperations(env: WorkbenchEnv) {
  const remote = createRemoteWorkerOperations(env);
  const sandbox = createSandboxWorkerOperations(env);
  return {
    createRemoteWorkspace: remote.createRemoteWorkspace,
    updateRemoteWorkspace: remote.updateRemoteWorkspace,
    createSandboxWorkspace: sandbox.createSandboxWorkspace,
    stopSandboxWorkspace: sandbox.stopSandboxWorkspace,
    cleanupSandboxContainers: sandbox.cleanupSandboxContainers,
    async recoverWorkspace(workspaceId: string): Promise<boolean> {
      const workspace = listedWorkspace(env, workspaceId);
      if (!workspace || !isRemoteWorkspace(workspace)) {
        toast.error('Select a remote workspace first.');
        return false;
      }
      return isSandboxWorkspace(workspace) ? sandbox.recoverSandboxWorker(workspace) : remote.recoverRemoteWorker(workspace);
    },
  };
}
