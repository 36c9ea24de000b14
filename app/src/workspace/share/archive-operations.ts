// Exporting a local workspace's configuration archive and importing one as a
// new local workspace.
import { toast } from 'sonner';
import { announceSaved } from '@/core/bridge/downloads';
import { nativeWorkspaceExportConfig, nativeWorkspaceImportConfig, nativeWorkspaceSetSelected } from '@/clients/native/commands';
import { pickDirectory, pickFile, pickSavePath } from '@/clients/native/dialogs';
import type { SensitiveMode } from '@/clients/server/types';
import { queryKeys } from '@/clients/queries/options';
import { isRemoteWorkspace, pendingTrustItems } from '@/clients/workspace-connection';
import { appStore } from '@/core/store/app-store';
import { workspaceBusyLabels } from '../workbench/busy-labels';
import { refreshWorkbench } from '../workbench/refresh';
import { failureText, listedWorkspace, markReported, wasReported, type WorkbenchEnv } from '../workbench/workbench-env';
import { requestRunnableConsent } from './runnable-consent';
import { archiveDecisionFromError, archiveFileName } from './share-fields';

export const archiveFilters = [{ name: 'Corvina 工作区归档', extensions: ['tarnwell-workspace', 'zip'] }];

export function createArchiveOperations(
  env: WorkbenchEnv,
  trustWorkspace: (workspaceId: string) => Promise<boolean>,
  consent: typeof requestRunnableConsent = requestRunnableConsent,
) {
  const qc = env.queryClient;

  /**
   * Without `sensitive`, an archive whose configuration holds secret values is refused before anything is
   * written; that refusal is thrown unreported for the caller to ask (see archiveDecisionFromError).
   */
  async function exportWorkspaceArchive(workspaceId?: string, sensitive?: SensitiveMode, includeFiles: readonly string[] = []): Promise<void> {
    const workspace = listedWorkspace(env, workspaceId) ?? listedWorkspace(env, appStore.state.selectedWorkspaceId);
    if (!workspace) {
      toast.error('请先选择一个工作区。');
      return;
    }
    if (isRemoteWorkspace(workspace)) {
      toast.error('只有本地工作区可以导出归档。');
      return;
    }
    const path = (await pickSavePath({ title: '导出工作区归档', defaultPath: archiveFileName(workspace), filters: archiveFilters }))?.trim();
    if (!path) return;
    env.setBusy(workspaceBusyLabels.exportingWorkspaceArchive);
    try {
      const result = await nativeWorkspaceExportConfig(workspace.id, path, sensitive, includeFiles);
      announceSaved(`已导出 ${result.included} 个文件。`, { path: result.outputPath });
      const notCarried = result.notCarried ?? [];
      if (notCarried.length) toast.warning(`以下插件是本机文件，不在工作区归档中，没有放入：${notCarried.join('、')}`);
      const localPaths = result.localPaths ?? [];
      if (localPaths.length) toast.warning(`以下本机路径没有放入归档，已替换为 [LOCAL-PATH]：${localPaths.join('、')}`);
      const redacted = result.redacted ?? [];
      if (redacted.length) toast.warning(`以下可能是密钥的配置值没有放入归档，已替换为 [REDACTED]：${redacted.join('、')}`);
    } catch (error) {
      if (!archiveDecisionFromError(error)) toast.error(failureText(error));
      throw error;
    } finally {
      env.setBusy(null);
    }
  }

  async function importWorkspaceArchive(): Promise<void> {
    const archive = (await pickFile({ title: '导入工作区归档', filters: archiveFilters }))?.trim();
    if (!archive) return;
    const folder = (await pickDirectory({ title: '选择导入到的文件夹' }))?.trim();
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
      // The core found what the archive brings that OpenCode would run (in
      // any place OpenCode reads it from) and keeps the workspace untrusted:
      // nothing runs before the user has seen it and agreed. Declining keeps
      // it so; the workspace offers "信任并启动" later.
      const runnable = pendingTrustItems(imported);
      if (runnable.length && !(await consent('导入的工作区包含会运行或发送内容的配置', runnable))) {
        // The import selected the new workspace; the user stays where they were.
        const previous = appStore.state.selectedWorkspaceId;
        if (previous && previous !== imported.id && list.workspaces.some((workspace) => workspace.id === previous)) {
          qc.setQueryData(queryKeys.workspaces, await nativeWorkspaceSetSelected(previous));
        }
        toast.info('工作区已导入，引擎未启动。');
        return;
      }
      await trustWorkspace(imported.id);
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

