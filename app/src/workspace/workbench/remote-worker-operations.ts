// Remote workers: adding one by host address and token (the host is asked
// first, then its OpenCode pass-through must answer healthy), editing one, and
// reconnecting a remote worker that is not a sandbox.
import { toast } from 'sonner';
import { nativeWorkspaceBootstrap, nativeWorkspaceCreateRemote, nativeWorkspaceUpdateRemote } from '@/clients/native/commands';
import type { RemoteWorkspaceFields, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { createOpencodeApiClient, waitForOpencodeHealthy, type OpencodeAuth } from '@/clients/opencode/client';
import { queryKeys } from '@/clients/queries/options';
import { connectRemoteServer, type RemoteConnection } from '@/clients/server/remote-host';
import { normalizeServerUrl, serverBaseUrlOf, workspaceIdFromServerUrl } from '@/clients/server/urls';
import { isRemoteWorkspace } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { createActivationOperations, runtimeHealthPollMs, runtimeHealthTimeoutMs } from './activation-operations';
import { workspaceBusyLabels } from './busy-labels';
import { forgetLastSessionId, lastSessionIdFor, rememberLastSessionId } from './last-session';
import { refreshWorkbench } from './refresh';
import { failureText, listedWorkspace, markReported, wasReported, type WorkbenchEnv } from './workbench-env';
import type { RemoteWorkspaceInput } from './workbench-types';

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const withoutTrailingSlashes = (url: string) => url.replace(/\/+$/, '');

export function waitForRemoteHealth(baseUrl: string, directory: string | null, auth: OpencodeAuth | null, timeoutMs: number) {
  return waitForOpencodeHealthy(createOpencodeApiClient(baseUrl, directory, auth), { timeoutMs, pollMs: runtimeHealthPollMs });
}

/** The fields of a Tarnwell worker as the registry stores them. */
export function remoteFieldsOf(connection: RemoteConnection, input: RemoteWorkspaceInput): RemoteWorkspaceFields {
  return {
    baseUrl: withoutTrailingSlashes(connection.opencodeBaseUrl),
    directory: trimmed(connection.directory) || trimmed(input.directory) || null,
    displayName: trimmed(input.displayName) || null,
    remoteType: 'tarnwell',
    tarnwellHostUrl: connection.hostUrl,
    tarnwellToken: trimmed(input.tarnwellToken) || null,
    tarnwellWorkspaceId: trimmed(connection.workspace.id) || null,
    tarnwellWorkspaceName: trimmed(connection.workspace.name) || null,
  };
}

/** The workspace a create answer added: its selection, else the same address and folder, else the last one. */
export function createdRemoteWorkspace(list: WorkspaceList, baseUrl: string, directory: string): WorkspaceInfo | null {
  const workspaces = list.workspaces ?? [];
  return (
    (list.selectedId ? workspaces.find((workspace) => workspace.id === list.selectedId) : undefined) ??
    workspaces.find((workspace) => trimmed(workspace.baseUrl) === baseUrl && trimmed(workspace.directory) === directory) ??
    workspaces[workspaces.length - 1] ??
    null
  );
}

const hostRootOf = (url: string | null | undefined) => serverBaseUrlOf(normalizeServerUrl(url));

/**
 * What an edited remote worker keeps of its record: the worker it names and
 * the tokens its host handed out belong to that host. An address naming a
 * worker itself, or another host, looks the worker up anew; on another host
 * the old host's tokens are cleared ("" clears a stored field).
 */
export function keptRemoteIdentity(workspace: WorkspaceInfo, hostUrl: string) {
  const sameHost = hostRootOf(hostUrl) !== '' && hostRootOf(hostUrl) === hostRootOf(workspace.tarnwellHostUrl);
  return {
    workerId: sameHost && !workspaceIdFromServerUrl(hostUrl) ? trimmed(workspace.tarnwellWorkspaceId) || null : null,
    tarnwellClientToken: sameHost ? trimmed(workspace.tarnwellClientToken) || null : '',
    tarnwellHostToken: sameHost ? trimmed(workspace.tarnwellHostToken) || null : '',
  };
}

/**
 * A worker's id follows its address: the core gives an updated worker the id
 * of its new host and worker whenever it reads the list. The selection, the
 * remembered session and the connection status move to the new id, so nothing
 * selects another workspace or asks for the old id.
 */
export function moveWorkerState(env: Pick<WorkbenchEnv, 'setStatus'>, fromId: string, toId: string): void {
  if (fromId === toId) return;
  if (appStore.state.selectedWorkspaceId === fromId) appActions.setSelectedWorkspaceId(toId);
  const lastSession = lastSessionIdFor(fromId);
  if (lastSession) rememberLastSessionId(toId, lastSession);
  forgetLastSessionId(fromId);
  env.setStatus(fromId, { status: 'idle', message: null });
}

const sameTarnwellWorker = (workspace: WorkspaceInfo, fields: RemoteWorkspaceFields) =>
  isRemoteWorkspace(workspace) &&
  trimmed(workspace.tarnwellHostUrl) === trimmed(fields.tarnwellHostUrl) &&
  trimmed(workspace.tarnwellWorkspaceId) === trimmed(fields.tarnwellWorkspaceId);

export function createRemoteWorkerOperations(env: WorkbenchEnv) {
  const qc = env.queryClient;
  const activation = createActivationOperations(env);

  async function connectChecked(input: RemoteWorkspaceInput, workspaceId?: string | null): Promise<RemoteConnection> {
    const connection = await connectRemoteServer({
      hostUrl: input.tarnwellHostUrl,
      token: input.tarnwellToken,
      workspaceId: workspaceId ?? null,
      directoryHint: input.directory,
    });
    await waitForRemoteHealth(connection.opencodeBaseUrl, connection.directory || null, connection.auth, runtimeHealthTimeoutMs);
    return connection;
  }

  async function createRemoteWorkspace(input: RemoteWorkspaceInput): Promise<void> {
    env.setBusy(workspaceBusyLabels.connectingRemoteWorkspace);
    try {
      const connection = await connectChecked(input);
      const fields = remoteFieldsOf(connection, input);
      const list = await nativeWorkspaceCreateRemote(fields);
      qc.setQueryData(queryKeys.workspaces, list);
      const created = createdRemoteWorkspace(list, fields.baseUrl ?? '', fields.directory ?? '');
      await refreshWorkbench(qc);
      if (created) {
        appActions.setStartupPreference('server');
        await activation.loadWorkspaceRuntime(created);
        await env.navigate({ to: '/session' });
      }
    } catch (error) {
      if (!wasReported(error)) toast.error(failureText(error));
      markReported(error);
      throw error;
    } finally {
      env.setBusy(null);
    }
  }

  async function updateRemoteWorkspace(workspaceId: string, input: RemoteWorkspaceInput): Promise<void> {
    const workspace = listedWorkspace(env, workspaceId);
    if (!workspace || !isRemoteWorkspace(workspace)) return;
    env.setBusy(workspaceBusyLabels.connectingRemoteWorkspace);
    try {
      const { workerId, ...tokens } = keptRemoteIdentity(workspace, input.tarnwellHostUrl);
      const connection = await connectChecked(input, workerId);
      const fields = remoteFieldsOf(connection, input);
      await nativeWorkspaceUpdateRemote(workspace.id, { ...fields, ...tokens });
      // The update answers the list as saved, under the old id; the list read
      // back holds the worker under the id of its address.
      const list = await nativeWorkspaceBootstrap();
      const updated = list.workspaces.find((item) => item.id === workspace.id) ?? list.workspaces.find((item) => sameTarnwellWorker(item, fields)) ?? null;
      if (updated) moveWorkerState(env, workspace.id, updated.id);
      qc.setQueryData(queryKeys.workspaces, list);
      await refreshWorkbench(qc);
      if (!updated) throw new Error('Remote worker saved, but Corvina could not find it again.');
      env.setStatus(updated.id, { status: 'connected', message: null });
      if (appStore.state.selectedWorkspaceId !== updated.id) return;
      await activation.loadWorkspaceRuntime(updated);
      // A worker found at another address may not hold the session shown:
      // its last session opens if it is there, else its new-session page.
      if (updated.id !== workspace.id && !(await activation.restoreLastSession(updated.id).catch(() => false))) await env.navigate({ to: '/session' });
    } catch (error) {
      if (!wasReported(error)) toast.error(failureText(error));
      markReported(error);
      throw error;
    } finally {
      env.setBusy(null);
    }
  }

  /** Reconnects a Tarnwell worker that is not a sandbox and stores what the host now says. */
  async function recoverRemoteWorker(workspace: WorkspaceInfo): Promise<boolean> {
    if (workspace.remoteType !== 'tarnwell') return activation.testWorkspaceConnection(workspace.id);
    env.setBusy(workspaceBusyLabels.connectingRemoteWorkspace);
    env.setStatus(workspace.id, { status: 'connecting', message: null });
    try {
      const runtime = await activation.resolveRemoteRuntime(workspace);
      if (runtime.kind === 'tarnwell') {
        const { connection } = runtime;
        const list = await nativeWorkspaceUpdateRemote(workspace.id, {
          baseUrl: withoutTrailingSlashes(connection.opencodeBaseUrl),
          directory: trimmed(connection.directory) || trimmed(workspace.directory) || trimmed(workspace.path) || null,
          displayName: workspace.displayName ?? null,
          remoteType: 'tarnwell',
          tarnwellHostUrl: connection.hostUrl,
          tarnwellToken: workspace.tarnwellToken ?? null,
          tarnwellClientToken: workspace.tarnwellClientToken ?? null,
          tarnwellHostToken: workspace.tarnwellHostToken ?? null,
          tarnwellWorkspaceId: trimmed(connection.workspace.id) || null,
          tarnwellWorkspaceName: trimmed(connection.workspace.name) || null,
          sandboxBackend: workspace.sandboxBackend ?? null,
          sandboxRunId: workspace.sandboxRunId ?? null,
          sandboxContainerName: workspace.sandboxContainerName ?? null,
        });
        qc.setQueryData(queryKeys.workspaces, list);
        await refreshWorkbench(qc);
        const updated = list.workspaces.find((item) => item.id === workspace.id);
        if (updated && appStore.state.selectedWorkspaceId === workspace.id) await activation.loadWorkspaceRuntime(updated);
      }
      env.setStatus(workspace.id, { status: 'connected', message: null });
      return true;
    } catch (error) {
      const message = failureText(error);
      env.setStatus(workspace.id, { status: 'error', message });
      if (!wasReported(error)) toast.error(message);
      return false;
    } finally {
      env.setBusy(null);
    }
  }

  return { createRemoteWorkspace, updateRemoteWorkspace, recoverRemoteWorker };
}
