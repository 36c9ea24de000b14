// Exporting a local workspace's configuration archive and importing one as a
// new local workspace.
import { toast } from 'sonner';
import { runnableItemsOfConfig } from '@/clients/bundles/bundle-risks';
import { nativeWorkspaceExportConfig, nativeWorkspaceImportConfig } from '@/clients/native/commands';
import { pickDirectory, pickFile, pickSavePath } from '@/clients/native/dialogs';
import { nativeReadOpencodeConfig } from '@/clients/native/opencode-config';
import type { WorkspaceInfo } from '@/clients/native/types';
import type { SensitiveMode } from '@/clients/server/types';
import { queryKeys } from '@/clients/queries/options';
import { isRemoteWorkspace } from '@/clients/workspace-connection';
import { appStore } from '@/core/store/app-store';
import { parseJsonc } from '@/lib/jsonc';
import { workspaceBusyLabels } from '../workbench/busy-labels';
import { refreshWorkbench } from '../workbench/refresh';
import { failureText, listedWorkspace, markReported, wasReported, type WorkbenchEnv } from '../workbench/workbench-env';
import { requestRunnableConsent } from './runnable-consent';
import { archiveDecisionFromError, archiveFileName } from './share-fields';

export const archiveFilters = [{ name: 'Corvina Worker', extensions: ['tarnwell-workspace', 'zip'] }];

/** What the imported folder's OpenCode configuration would run; [] when it has none or cannot be read. */
export async function importedRunnableItems(folder: string): Promise<string[]> {
  try {
    const file = await nativeReadOpencodeConfig('project', folder);
    return file.exists && file.content ? runnableItemsOfConfig(parseJsonc(file.content)) : [];
  } catch {
    return [];
  }
}

export function createArchiveOperations(
  env: WorkbenchEnv,
  loadWorkspaceRuntime: (workspace: WorkspaceInfo) => Promise<void>,
  consent: typeof requestRunnableConsent = requestRunnableConsent,
) {
  const qc = env.queryClient;

  /**
   * Without `sensitive`, an archive whose configuration holds secret values is refused before anything is
   * written; that refusal is thrown unreported for the caller to ask (see archiveDecisionFromError).
   */
  async function exportWorkspaceArchive(workspaceId?: string, sensitive?: SensitiveMode): Promise<void> {
    const workspace = listedWorkspace(env, workspaceId) ?? listedWorkspace(env, appStore.state.selectedWorkspaceId);
    if (!workspace) {
      toast.error('Select a workspace first.');
      return;
    }
    if (isRemoteWorkspace(workspace)) {
      toast.error('Workspace archive export is only available for local workspaces.');
      return;
    }
    const path = (await pickSavePath({ title: 'Export workspace archive', defaultPath: archiveFileName(workspace), filters: archiveFilters }))?.trim();
    if (!path) return;
    env.setBusy(workspaceBusyLabels.exportingWorkspaceArchive);
    try {
      const result = await nativeWorkspaceExportConfig(workspace.id, path, sensitive);
      toast.success(`Exported ${result.included} file${result.included === 1 ? '' : 's'} to ${result.outputPath}.`);
    } catch (error) {
      if (!archiveDecisionFromError(error)) toast.error(failureText(error));
      throw error;
    } finally {
      env.setBusy(null);
    }
  }

  async function importWorkspaceArchive(): Promise<void> {
    const archive = (await pickFile({ title: 'Import worker config', filters: archiveFilters }))?.trim();
    if (!archive) return;
    const folder = (await pickDirectory({ title: 'Choose a worker folder' }))?.trim();
    if (!folder) return;
    env.setBusy(workspaceBusyLabels.importingWorkspaceArchive);
    try {
      const list = await nativeWorkspaceImportConfig(archive, folder);
      qc.setQueryData(queryKeys.workspaces, list);
      await refreshWorkbench(qc);
      const imported =
        list.workspaces.find((workspace) => list.selectedId && workspace.id === list.selectedId) ??
        list.workspaces.find((workspace) => (workspace.path ?? '').trim() === folder) ??
        null;
      if (!imported) return;
      // Nothing the archive brings runs before the user has seen it.
      const runnable = await importedRunnableItems(folder);
      if (runnable.length && !(await consent('导入的工作区包含会运行的命令', runnable))) {
        toast.info('工作区已导入，engine 未启动。');
        return;
      }
      await loadWorkspaceRuntime(imported);
      await env.navigate({ to: '/session' });
    } catch (error) {
      if (!wasReported(error)) toast.error(failureText(error));
      markReported(error);
      throw error;
    } finally {
      env.setBusy(null);
    }
  }

  return { exportWorkspaceArchive, importWorkspaceArchive };
}

