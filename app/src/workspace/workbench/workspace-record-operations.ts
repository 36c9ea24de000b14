// Renaming and forgetting workspaces, and refreshing what the workbench shows.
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
  };
}
