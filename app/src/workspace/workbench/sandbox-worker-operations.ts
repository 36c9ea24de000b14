// Sandbox workers: a detached workspace host started by the core in a Docker
// container for a folder, then registered as a Tarnwell remote worker;
// recovering one (same run id and tokens) and stopping its container. The
// progress of each operation goes to the sandbox progress record. Creation,
// recovery and stop never throw: failures end as a toast and a false or null
// answer. The container clean-up hands its failure to the caller's report.
import { toast } from 'sonner';
import {
  nativeOrchestratorStartDetached,
  nativeWorkspaceBootstrap,
  nativeSandboxCleanup,
  nativeSandboxDoctor,
  nativeSandboxStop,
  nativeWorkspaceCreate,
  nativeWorkspaceCreateRemote,
  nativeWorkspaceForget,
  nativeWorkspaceUpdateRemote,
} from '@/clients/native/commands';
import { pickDirectory } from '@/clients/native/dialogs';
import type { DetachedHostInfo, SandboxCleanupResult, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeAuth } from '@/clients/opencode/client';
import { queryKeys } from '@/clients/queries/options';
import { connectRemoteServer } from '@/clients/server/remote-host';
import { isRemoteWorkspace, isSandboxWorkspace } from '@/clients/workspace-connection';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { appActions } from '@/core/store/app-actions';
import { createActivationOperations } from './activation-operations';
import { workspaceBusyLabels } from './busy-labels';
import { folderDisplayName } from './folder-display-name';
import { refreshWorkbench } from './refresh';
import { moveWorkerState, waitForRemoteHealth } from './remote-worker-operations';
import { advanceProgress, listenSandboxProgress, newSandboxRunId, sandboxStages, setSandboxProgress, startProgress } from './sandbox-progress';
import { failureText, listedWorkspace, wasReported, type WorkbenchEnv } from './workbench-env';
import type { CreateWorkspaceOptions } from './workbench-types';

export const sandboxConnectTimeoutMs = 180_000;
const dockerRequiredText = '沙盒需要 Docker。请安装并启动 Docker 后重试。';

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function sandboxWorkspacePath(workspace: WorkspaceInfo): string {
  return trimmed(workspace.directory) || trimmed(workspace.path);
}

export interface SandboxConnection {
  hostUrl: string;
  opencodeBaseUrl: string;
  directory: string;
  tarnwellWorkspaceId: string | null;
  tarnwellWorkspaceName: string | null;
  accessToken: string | null;
  auth: OpencodeAuth | null;
  fallbackReason?: string;
}

/** Resolves the worker a fresh host serves; falls back to the host's own pass-through while its worker list is not ready. */
export async function connectSandboxWorker(host: DetachedHostInfo, workspacePath: string): Promise<SandboxConnection> {
  const hostUrl = trimmed(host.tarnwellUrl).replace(/\/+$/, '');
  const token = trimmed(host.ownerToken) || trimmed(host.token);
  try {
    const connection = await connectRemoteServer({ hostUrl, token, directoryHint: workspacePath });
    const directory = connection.directory || workspacePath;
    await waitForRemoteHealth(connection.opencodeBaseUrl, directory, connection.auth, sandboxConnectTimeoutMs);
    return {
      hostUrl: connection.hostUrl,
      opencodeBaseUrl: connection.opencodeBaseUrl,
      directory,
      tarnwellWorkspaceId: trimmed(connection.workspace.id) || null,
      tarnwellWorkspaceName: trimmed(connection.workspace.name) || null,
      accessToken: token || null,
      auth: connection.auth,
    };
  } catch (first) {
    const auth: OpencodeAuth | null = token ? { token, mode: 'tarnwell' } : null;
    const opencodeBaseUrl = `${hostUrl}/opencode`;
    await waitForRemoteHealth(opencodeBaseUrl, workspacePath, auth, sandboxConnectTimeoutMs);
    return { hostUrl, opencodeBaseUrl, directory: workspacePath, tarnwellWorkspaceId: null, tarnwellWorkspaceName: null, accessToken: token || null, auth, fallbackReason: failureText(first) };
  }
}

/** Among remote workspaces: the same container, else the same run id, else the same address and folder. */
export function findRemoteWorkerRecord(workspaces: readonly WorkspaceInfo[], key: { containerName?: string | null; runId?: string | null; baseUrl: string; workspacePath: string }): WorkspaceInfo | null {
  const remote = workspaces.filter(isRemoteWorkspace);
  const container = trimmed(key.containerName);
  if (container) return remote.find((workspace) => trimmed(workspace.sandboxContainerName) === container) ?? null;
  const runId = trimmed(key.runId);
  if (runId) return remote.find((workspace) => trimmed(workspace.sandboxRunId) === runId) ?? null;
  return remote.find((workspace) => trimmed(workspace.baseUrl) === key.baseUrl && sandboxWorkspacePath(workspace) === key.workspacePath) ?? null;
}

function workerFields(host: DetachedHostInfo, connection: SandboxConnection, runId: string, folder: string) {
  return {
    baseUrl: connection.opencodeBaseUrl.replace(/\/+$/, ''),
    directory: connection.directory || folder,
    remoteType: 'tarnwell',
    tarnwellHostUrl: connection.hostUrl,
    tarnwellToken: connection.accessToken,
    tarnwellClientToken: host.token ?? null,
    tarnwellHostToken: host.hostToken ?? null,
    tarnwellWorkspaceId: connection.tarnwellWorkspaceId,
    tarnwellWorkspaceName: connection.tarnwellWorkspaceName,
    sandboxBackend: trimmed(host.sandboxBackend) || 'docker',
    sandboxRunId: trimmed(host.sandboxRunId) || runId,
    sandboxContainerName: trimmed(host.sandboxContainerName) || null,
  };
}

export function createSandboxWorkerOperations(env: WorkbenchEnv) {
  const qc = env.queryClient;
  const activation = createActivationOperations(env);

  // The doctor's verdict, or the text that explains why Docker cannot be used.
  async function dockerProblem(): Promise<string | null> {
    const doctor = await nativeSandboxDoctor();
    return doctor.ready ? null : trimmed(doctor.error) || dockerRequiredText;
  }

  function failProgress(stage: string, error: unknown): string {
    const text = failureText(error);
    setSandboxProgress((current) => (current ? advanceProgress(current, stage, text, text) : current));
    if (!wasReported(error)) toast.error(text);
    return text;
  }

  async function startHost(folder: string, runId: string, tokens: { client?: string | null; host?: string | null } = {}) {
    const host = await nativeOrchestratorStartDetached({ workspacePath: folder, sandboxBackend: 'docker', runId, tarnwellToken: tokens.client ?? null, tarnwellHostToken: tokens.host ?? null });
    return connectHost(host, folder);
  }

  async function connectHost(host: DetachedHostInfo, folder: string) {
    const connection = await connectSandboxWorker(host, folder);
    if (connection.fallbackReason) {
      const note = `主机在工作区信息就绪前已连上：${connection.fallbackReason}`;
      setSandboxProgress((current) => (current ? advanceProgress(current, current.stage, note) : current));
    }
    return { host, connection };
  }

  async function createSandboxWorkspace(options: CreateWorkspaceOptions = {}): Promise<WorkspaceInfo | null> {
    if (!isDesktopRuntime()) {
      toast.error('沙盒 worker 只能在桌面应用中使用。');
      return null;
    }
    const preset = options.preset || 'starter';
    const folder = trimmed(options.folderPath) || trimmed(await pickDirectory({ title: '选择沙盒工作区文件夹' }));
    if (!folder) return null;
    const runId = newSandboxRunId();
    env.setBusy(workspaceBusyLabels.creatingWorkspace);
    setSandboxProgress(() => startProgress(runId, sandboxStages.checkingDocker));
    const stopListening = listenSandboxProgress(runId, setSandboxProgress);
    // What this creation made, taken back when it fails.
    let prepared: WorkspaceInfo | null = null;
    let startedContainer: string | null = null;
    let registered = false;
    try {
      const problem = await dockerProblem();
      if (problem) {
        failProgress(sandboxStages.dockerNotReady, new Error(problem));
        return null;
      }
      const name = folderDisplayName(folder);
      setSandboxProgress((current) => current && advanceProgress(current, sandboxStages.preparing, `准备 ${name}`));
      const seeded = await nativeWorkspaceCreate({ folderPath: folder, name, preset });
      const local =
        seeded.workspaces.find((w) => !isRemoteWorkspace(w) && (trimmed(w.path) === folder || trimmed(w.directory) === folder)) ??
        seeded.workspaces.find((w) => w.id === seeded.selectedId) ??
        null;
      prepared = local;
      const started = await nativeOrchestratorStartDetached({ workspacePath: folder, sandboxBackend: 'docker', runId, tarnwellToken: null, tarnwellHostToken: null });
      startedContainer = trimmed(started.sandboxContainerName) || null;
      const { host, connection } = await connectHost(started, folder);
      const containerName = trimmed(host.sandboxContainerName) || null;
      setSandboxProgress((current) => current && { ...advanceProgress(current, sandboxStages.connecting, `连接 ${connection.hostUrl}`), containerName: containerName ?? current.containerName });
      const fields = workerFields(host, connection, runId, folder);
      const list = await nativeWorkspaceCreateRemote({ ...fields, displayName: null });
      registered = true;
      if (local) await nativeWorkspaceForget(local.id).catch(() => undefined);
      await refreshWorkbench(qc);
      const worker =
        findRemoteWorkerRecord(list.workspaces, { containerName, runId: fields.sandboxRunId, baseUrl: fields.baseUrl, workspacePath: fields.directory }) ??
        list.workspaces.find((w) => w.id === list.selectedId) ??
        null;
      if (!worker) throw new Error('沙盒 worker 已启动，但 Corvina 未能登记它。');
      appActions.setStartupPreference('local');
      await activation.loadWorkspaceRuntime(worker);
      if (options.navigate !== false) await env.navigate({ to: '/session' });
      setSandboxProgress((current) => current && advanceProgress(current, sandboxStages.ready, sandboxStages.ready));
      return worker;
    } catch (error) {
      failProgress(sandboxStages.failed, error);
      if (!registered) await takeBackSandbox(prepared, startedContainer);
      return null;
    } finally {
      stopListening();
      env.setBusy(null);
    }
  }

  // A creation that failed before its worker was registered leaves nothing:
  // its container is stopped, and the folder and the list are as they were.
  async function takeBackSandbox(prepared: WorkspaceInfo | null, container: string | null) {
    if (container) await nativeSandboxStop(container).catch(() => undefined);
    if (!prepared) return;
    const list = await nativeWorkspaceForget(prepared.id, { undoAdd: true }).catch(() => null);
    if (list) qc.setQueryData(queryKeys.workspaces, list);
    await refreshWorkbench(qc).catch(() => undefined);
  }

  async function recoverSandboxWorker(workspace: WorkspaceInfo): Promise<boolean> {
    const fail = (text: string) => {
      env.setStatus(workspace.id, { status: 'error', message: text });
      toast.error(text);
      return false;
    };
    if (!isDesktopRuntime()) return fail('只能在桌面应用中恢复沙盒。');
    const folder = sandboxWorkspacePath(workspace);
    if (!folder) return fail('缺少沙盒工作区的文件夹路径。');
    const runId = trimmed(workspace.sandboxRunId) || newSandboxRunId();
    const name = trimmed(workspace.displayName) || trimmed(workspace.name) || folderDisplayName(folder);
    env.setBusy(workspaceBusyLabels.recoveringSandbox);
    env.setStatus(workspace.id, { status: 'connecting', message: null });
    setSandboxProgress(() => startProgress(runId, sandboxStages.checkingDocker, [`恢复 ${name}`], trimmed(workspace.sandboxContainerName) || null));
    const stopListening = listenSandboxProgress(runId, setSandboxProgress);
    try {
      const problem = await dockerProblem();
      if (problem) {
        failProgress(sandboxStages.dockerNotReady, new Error(problem));
        env.setStatus(workspace.id, { status: 'error', message: problem });
        return false;
      }
      const { host, connection } = await startHost(folder, runId, {
        client: trimmed(workspace.tarnwellClientToken) || trimmed(workspace.tarnwellToken) || null,
        host: trimmed(workspace.tarnwellHostToken) || null,
      });
      const fields = workerFields(host, connection, runId, folder);
      await nativeWorkspaceUpdateRemote(workspace.id, {
        ...fields,
        displayName: workspace.displayName ?? null,
        tarnwellWorkspaceId: fields.tarnwellWorkspaceId ?? workspace.tarnwellWorkspaceId ?? null,
        tarnwellWorkspaceName: fields.tarnwellWorkspaceName ?? workspace.tarnwellWorkspaceName ?? null,
        sandboxContainerName: fields.sandboxContainerName ?? workspace.sandboxContainerName ?? null,
      });
      // The update answers the list as saved, where the worker still has its
      // old id; the core gives it the id of its new address whenever it reads
      // the list, so the list read back is the one the page goes on with.
      const list = await nativeWorkspaceBootstrap();
      const worker =
        list.workspaces.find((w) => w.id === workspace.id) ??
        findRemoteWorkerRecord(list.workspaces, { containerName: fields.sandboxContainerName, runId: fields.sandboxRunId, baseUrl: fields.baseUrl, workspacePath: fields.directory });
      // A worker's id follows its address, and the restarted host listens on
      // a new port: the selection and the remembered session move with it in
      // the same update as the list, so nothing selects another worker or asks
      // for the old id meanwhile.
      if (worker) moveWorkerState(env, workspace.id, worker.id);
      qc.setQueryData(queryKeys.workspaces, list);
      await refreshWorkbench(qc);
      if (!worker) throw new Error('沙盒 worker 已重启，但 Corvina 未能重新连接它。');
      await activation.loadWorkspaceRuntime(worker);
      setSandboxProgress((current) => current && { ...advanceProgress(current, sandboxStages.recovered, sandboxStages.recovered), containerName: trimmed(host.sandboxContainerName) || current.containerName });
      env.setStatus(worker.id, { status: 'connected', message: null });
      return true;
    } catch (error) {
      const text = failProgress(sandboxStages.recoveryFailed, error);
      env.setStatus(workspace.id, { status: 'error', message: text });
      return false;
    } finally {
      stopListening();
      env.setBusy(null);
    }
  }

  async function stopSandboxWorkspace(workspaceId: string): Promise<boolean> {
    if (!isDesktopRuntime()) {
      toast.error('只能在桌面应用中停止沙盒。');
      return false;
    }
    const workspace = listedWorkspace(env, workspaceId);
    const container = trimmed(workspace?.sandboxContainerName);
    if (!workspace || !container) {
      toast.error('缺少沙盒容器名称。');
      return false;
    }
    env.setBusy(workspaceBusyLabels.stoppingSandbox);
    try {
      const result = await nativeSandboxStop(container);
      if (!result.ok) {
        const detail = [trimmed(result.stderr), trimmed(result.stdout)].filter(Boolean).join('\n');
        throw new Error(detail || `停止沙盒失败（状态 ${result.status}）`);
      }
      await refreshWorkbench(qc);
      setSandboxProgress(() => ({ ...startProgress(trimmed(workspace.sandboxRunId) || newSandboxRunId(), sandboxStages.stopped, [`已停止 ${container}`], container) }));
      env.setStatus(workspace.id, { status: 'error', message: sandboxStages.stopped });
      toast.success(sandboxStages.stopped);
      return true;
    } catch (error) {
      toast.error(failureText(error));
      return false;
    } finally {
      env.setBusy(null);
    }
  }

  // Removes every container this application started. The sandbox workers
  // that ran in them are stopped as surely as by "停止沙盒", so they read the same.
  async function cleanupSandboxContainers(): Promise<SandboxCleanupResult> {
    const result = await nativeSandboxCleanup();
    const removed = new Set(result.removed);
    for (const workspace of env.list()?.workspaces ?? []) {
      if (removed.has(trimmed(workspace.sandboxContainerName))) env.setStatus(workspace.id, { status: 'error', message: sandboxStages.stopped });
    }
    await refreshWorkbench(qc);
    return result;
  }

  return { createSandboxWorkspace, recoverSandboxWorker, stopSandboxWorkspace, cleanupSandboxContainers, isSandboxWorker: isSandboxWorkspace };
}
