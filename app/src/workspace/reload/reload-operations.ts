// Reloading a workspace's engine, and saving its automatic-reload settings.
// Built on getters so one set of operations serves every render.
import type { QueryClient } from '@tanstack/react-query';
import { toast } from 'sonner';
import { buildWorkspaceTarnwellConfig, workspaceReloadSettings, type ReloadSettings } from '@/clients/drafts/workspace-file';
import { nativeEngineStart, nativeEngineStop, nativeWorkspaceTarnwellRead, nativeWorkspaceTarnwellWrite } from '@/clients/native/commands';
import type { TarnwellServerInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { createOpencodeApiClient, waitForOpencodeHealthy, type OpencodeAuth } from '@/clients/opencode/client';
import { resolveServerScope, serverClientFor } from '@/clients/server/scope';
import { queryKeys } from '@/clients/queries/options';
import type { ConnectionStatus, WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { localRuntimeHealthTimeoutMs, runtimeHealthPollMs, runtimeHealthTimeoutMs } from '../workbench/activation-operations';
import { describeEngineFailure } from '../workbench/engine-failure';
import { ENGINE_FAILURE_TOAST_ID, showEngineFailure } from '../workbench/engine-failure-toast';
import { engineStartOptionsFor } from '../workbench/engine-start-options';
import { failureText } from '../workbench/workbench-env';
import type { ReloadExecutionPolicy } from '../workbench/workbench-types';

export const reloadBusyLabel = 'Reloading workspace engine';

export interface AutoReloadSettings {
  workspaceId: string | null;
  loaded: boolean;
  auto: boolean;
  resume: boolean;
  /** Why the workspace file could not be read; its switches then show nothing and cannot change. */
  error: string | null;
}

export const initialAutoReloadSettings: AutoReloadSettings = Object.freeze({ workspaceId: null, loaded: false, auto: false, resume: false, error: null });

export interface ReloadEnv {
  queryClient: QueryClient;
  isDesktop(): boolean;
  workspace(): WorkspaceInfo | null;
  connection(): WorkspaceConnection | null;
  serverInfo(): TarnwellServerInfo | null;
  list(): WorkspaceList | null;
  policy(): ReloadExecutionPolicy;
  settings(): AutoReloadSettings;
  setSettings(settings: AutoReloadSettings): void;
  setReloadBusy(busy: boolean): void;
  /** Records the workspace's connection status (the activation's own record). */
  setStatus(workspaceId: string, change: Partial<Omit<ConnectionStatus, 'checkedAt'>>): void;
  /** Opens "高级", where the engine source is chosen. */
  openAdvanced(): void;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function waitHealthy(baseUrl: string, directory: string | null, auth: OpencodeAuth | null, timeoutMs: number) {
  return waitForOpencodeHealthy(createOpencodeApiClient(baseUrl, directory, auth), { timeoutMs, pollMs: runtimeHealthPollMs });
}

export function createReloadOperations(env: ReloadEnv) {
  // Each road answers the reload request that stood when the new engine
  // started reading the files: a change marked after it may not be in it.
  async function reloadLocal(workspace: WorkspaceInfo): Promise<number | null> {
    const path = trimmed(workspace.path);
    await nativeEngineStop();
    const marked = appStore.state.reload.lastTriggeredAt;
    const info = await nativeEngineStart(path, engineStartOptionsFor(path, appStore.state, env.serverInfo(), env.list()?.workspaces ?? []));
    const baseUrl = trimmed(info.baseUrl);
    const username = trimmed(info.opencodeUsername);
    const password = trimmed(info.opencodePassword);
    // Our own child, watched by the core: its health gets the same allowance as at activation.
    if (baseUrl) await waitHealthy(baseUrl, path || null, username && password ? { username, password } : null, localRuntimeHealthTimeoutMs);
    return marked;
  }

  async function reloadRemote(): Promise<number | null> {
    const connection = env.connection();
    if (!connection) throw new Error('Remote workspace runtime is unavailable.');
    const scope = await resolveServerScope(connection, env.serverInfo());
    if (!scope) throw new Error('Unable to resolve the remote Corvina workspace.');
    const marked = appStore.state.reload.lastTriggeredAt;
    await serverClientFor(scope).reloadEngine(scope.workspaceId);
    await waitHealthy(connection.baseUrl, connection.directory, connection.auth, runtimeHealthTimeoutMs);
    return marked;
  }

  // A reload asked for while one runs joins it: a save that marks the engine
  // for reload and also asks for one (or whose file the watcher reports)
  // reloads it once.
  let running: Promise<boolean> | null = null;

  function reloadWorkspaceEngine(): Promise<boolean> {
    if (running) return running;
    const workspace = env.workspace();
    if (!workspace || !env.policy().canReload) {
      toast.error('请先选择可重载的工作区。');
      return Promise.resolve(false);
    }
    running = reloadOnce(workspace).finally(() => {
      running = null;
    });
    return running;
  }

  async function reloadOnce(workspace: WorkspaceInfo): Promise<boolean> {
    env.setReloadBusy(true);
    try {
      const marked = workspace.workspaceType === 'remote' ? await reloadRemote() : await reloadLocal(workspace);
      // A change made while the engine started (a server removed the moment
      // the last reload came up) keeps its request, so it is reloaded for too.
      if (appStore.state.reload.lastTriggeredAt === marked) appActions.clearReloadRequired();
      // The new engine's address is read before the reload ends, so the
      // screens move straight from the old engine to the new one.
      await env.queryClient.refetchQueries({ queryKey: queryKeys.engine, exact: true }).catch(() => undefined);
      env.setStatus(workspace.id, { status: 'connected', message: null });
      void env.queryClient.invalidateQueries();
      toast.dismiss(ENGINE_FAILURE_TOAST_ID); // an earlier failure no longer holds
      // A change made after the new engine started reading the files is not
      // in it: under automatic reload the next reload follows and tells its
      // outcome itself; by hand the user is told at once that one is needed.
      if (!appStore.state.reload.pending) toast.success('引擎已重载。');
      else if (!env.policy().canAutoReload) toast.info('引擎已重载，但重载开始后又有更改，需要再次重新加载才能生效。');
      return true;
    } catch (error) {
      if (workspace.workspaceType === 'remote') {
        env.setStatus(workspace.id, { status: 'error', message: failureText(error) });
        toast.error(`重载失败：${failureText(error)}`);
      } else {
        // The engine is stopped now: its state is read again, and the failure
        // is recorded so that nothing starts the same engine again on its own.
        const failure = describeEngineFailure(error, { source: appStore.state.engineSource, customPath: appStore.state.engineCustomBinPath });
        env.setStatus(workspace.id, { status: 'error', message: failure.summary });
        await env.queryClient.refetchQueries({ queryKey: queryKeys.engine, exact: true }).catch(() => undefined);
        showEngineFailure(failure, env.openAdvanced);
      }
      return false;
    } finally {
      env.setReloadBusy(false);
    }
  }

  // Only the switch the user flipped is written; the other stays as the file holds it.
  async function saveSettings(change: Partial<ReloadSettings>): Promise<boolean> {
    try {
      const workspace = env.workspace();
      if (!workspace || workspace.workspaceType === 'remote') throw new Error('Auto reload settings only apply to local desktop workspaces.');
      const path = trimmed(workspace.path);
      if (!path) throw new Error('Local workspace path is unavailable.');
      const existing = await nativeWorkspaceTarnwellRead(path);
      const record = buildWorkspaceTarnwellConfig(workspace, existing, change);
      // A file that already says so is left as it is.
      const stored = existing?.reload;
      if (!stored || stored.auto !== record.reload?.auto || stored.resume !== record.reload?.resume) {
        const result = await nativeWorkspaceTarnwellWrite(path, record);
        if (!result.ok) throw new Error(trimmed(result.stderr) || '无法保存工作区文件。');
      }
      env.setSettings({ workspaceId: workspace.id, loaded: true, error: null, ...workspaceReloadSettings(record) });
      return true;
    } catch (error) {
      toast.error(failureText(error));
      return false;
    }
  }

  return {
    reloadWorkspaceEngine,
    setWorkspaceAutoReloadEnabled: (enabled: boolean) => saveSettings({ auto: enabled }),
    setWorkspaceAutoReloadResumeEnabled: (enabled: boolean) => saveSettings({ resume: enabled }),
  };
}
