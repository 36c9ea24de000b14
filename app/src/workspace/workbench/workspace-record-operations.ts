// Renaming and forgetting workspaces, refreshing, and the operations whose
// features this build does not have yet (they say so instead of pretending).
import { toast } from 'sonner';
import { clearWorkspaceDrafts } from '@/clients/drafts/drafts';
import { nativeWorkspaceForget, nativeWorkspaceUpdateDisplayName } from '@/clients/native/commands';
import { queryKeys } from '@/clients/queries/options';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { forgetWorkspaceAgents } from '@/lib/agent-memory';
import { workspaceBusyLabels } from './busy-labels';
import { forgetLastSessionId } from './last-session';
import { refreshSessionQueries, refreshWorkbench } from './refresh';
import { failureText, type WorkbenchEnv } from './workbench-env';

function unavailable(what: string): Error {
  const error = new Error(`${what} is not available in this version yet.`);
  toast.error(error.message);
  return error;
}

export function createWorkspaceRecordOperations(env: WorkbenchEnv) {
  const qc = env.queryClient;
  return {
    refreshWorkbench: () => refreshWorkbench(qc),
    refreshSessionQueries: () => refreshSessionQueries(qc),

    async renameWorkspaceDisplayName(workspaceId: string, displayName: string | null): Promise<void> {
      const id = workspaceId?.trim() ?? '';
      if (!id) return;
      env.setBusy(workspaceBusyLabels.updatingWorkspace);
      try {
        qc.setQueryData(queryKeys.workspaces, await nativeWorkspaceUpdateDisplayName(id, displayName?.trim() || null));
      } catch (error) {
        toast.error(failureText(error));
        throw error;
      } finally {
        env.setBusy(null);
      }
    },

    // Local memory of the workspace goes only after the registry forgot it,
    // so a refused forget leaves drafts and remembered agents intact.
    async forgetWorkspace(workspaceId: string): Promise<void> {
      const id = workspaceId?.trim() ?? '';
      if (!id) return;
      env.setBusy(workspaceBusyLabels.updatingWorkspace);
      try {
        qc.setQueryData(queryKeys.workspaces, await nativeWorkspaceForget(id));
        clearWorkspaceDrafts(id);
        forgetWorkspaceAgents(id);
        forgetLastSessionId(id);
        if (appStore.state.selectedWorkspaceId === id) {
          appActions.setSelectedWorkspaceId(null);
          await env.navigate({ to: '/session' });
        }
        await refreshWorkbench(qc);
      } catch (error) {
        toast.error(failureText(error));
      } finally {
        env.setBusy(null);
      }
    },

    async createSandboxWorkspace() {
      unavailable('Sandbox workspaces');
      return null;
    },
    async createRemoteWorkspace(): Promise<void> {
      throw unavailable('Remote workspaces');
    },
    async updateRemoteWorkspace(): Promise<void> {
      throw unavailable('Editing remote workspaces');
    },
    async recoverWorkspace() {
      unavailable('Workspace recovery');
      return false;
    },
    async stopSandboxWorkspace() {
      unavailable('Stopping sandbox workspaces');
      return false;
    },
    async exportWorkspaceArchive(): Promise<void> {
      throw unavailable('Workspace export');
    },
    async importWorkspaceArchive(): Promise<void> {
      throw unavailable('Workspace import');
    },
    async reloadWorkspaceEngine() {
      unavailable('Engine reload');
      return false;
    },
    async setWorkspaceAutoReloadEnabled() {
      unavailable('Automatic reload');
      return false;
    },
    async setWorkspaceAutoReloadResumeEnabled() {
      unavailable('Automatic reload');
      return false;
    },
  };
}
