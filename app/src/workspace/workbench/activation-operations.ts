// Activating workspaces: the native selection, the engine start, the health
// wait and the connection status; selecting, creating and testing workspaces.
import { toast } from 'sonner';
import { nativeEngineStart, nativeWorkspaceCreate, nativeWorkspaceSetRuntimeActive, nativeWorkspaceSetSelected, nativeWorkspaceTrust } from '@/clients/native/commands';
import { pickDirectory } from '@/clients/native/dialogs';
import type { WorkspaceInfo } from '@/clients/native/types';
import { createOpencodeApiClient, unwrapSdkResult, waitForOpencodeHealthy, type HealthRecord, type OpencodeAuth } from '@/clients/opencode/client';
import { engineInfoQuery, queryKeys, sessionsQuery, workspacesQuery } from '@/clients/queries/options';
import { prefetchPromptData } from '@/clients/prompts/prompt-data';
import { abortOpencodeSession } from '@/clients/prompts/session-actions';
import { connectRemoteServer, type RemoteConnection } from '@/clients/server/remote-host';
import {
  isRemoteWorkspace,
  isWorkspaceFolderMissing,
  isWorkspaceUntrusted,
  missingFolderText,
  resolveWorkspaceConnection,
  untrustedWorkspaceText,
  workspaceConnectionOf,
} from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { runningSessionIds } from '../run-state';
import { workspaceBusyLabels } from './busy-labels';
import { engineHealthQueryKey } from './engine-answers';
import { describeEngineFailure } from './engine-failure';
import { ENGINE_FAILURE_TOAST_ID, showEngineFailure } from './engine-failure-toast';
import { engineStartOptionsFor } from './engine-start-options';
import { folderDisplayName } from './folder-display-name';
import { forgetLastSessionId, lastSessionIdFor } from './last-session';
import { forgetEarlierEngineData, refreshSessionQueries, refreshWorkbench } from './refresh';
import { failureText, listedWorkspace, markReported, wasReported, type WorkbenchEnv } from './workbench-env';

export const runtimeHealthTimeoutMs = 12_000;
// The local engine is our own child, watched by the core, and OpenCode's
// first start (database set-up, a busy machine) can outlast 12 s: its health
// is awaited longer before the workspace is reported as failed.
export const localRuntimeHealthTimeoutMs = 90_000;
export const runtimeHealthPollMs = 250;
// How long a switch waits for the outgoing engine to stop its runs.
export const outgoingRunStopMs = 3_000;

// Moments of a workspace's activation, as performance marks
// ("corvina:switch:<name>", set on every activation): the switch benchmark
// reads them as its timeline.
function markSwitch(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(`corvina:switch:${name}`);
}

export type RemoteRuntime = { kind: 'local' } | { kind: 'tarnwell'; connection: RemoteConnection } | { kind: 'opencode' };

type SelectOptions = { navigate?: boolean };

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function createActivationOperations(env: WorkbenchEnv) {
  const qc = env.queryClient;
  const waitHealthy = (baseUrl: string, directory: string | null, auth: OpencodeAuth | null, timeoutMs = runtimeHealthTimeoutMs) =>
    waitForOpencodeHealthy(createOpencodeApiClient(baseUrl, directory, auth), { timeoutMs, pollMs: runtimeHealthPollMs });

  async function resolveRemoteRuntime(workspace: WorkspaceInfo): Promise<RemoteRuntime> {
    if (!isRemoteWorkspace(workspace)) return { kind: 'local' };
    if (workspace.remoteType === 'tarnwell') {
      const connection = await connectRemoteServer({
        hostUrl: trimmed(workspace.tarnwellHostUrl) || trimmed(workspace.baseUrl),
        token: trimmed(workspace.tarnwellClientToken) || trimmed(workspace.tarnwellToken),
        workspaceId: workspace.tarnwellWorkspaceId ?? null,
        directoryHint: trimmed(workspace.directory) || trimmed(workspace.path),
      });
      await waitHealthy(connection.opencodeBaseUrl, connection.directory || null, connection.auth);
      return { kind: 'tarnwell', connection };
    }
    const baseUrl = trimmed(workspace.baseUrl);
    if (!baseUrl) throw new Error('Remote base URL is required.');
    await waitHealthy(baseUrl, trimmed(workspace.directory) || null, null);
    return { kind: 'opencode' };
  }

  // The core runs one local engine: starting it for another folder ends the
  // one that runs, and with it any reply still streaming there. OpenCode would
  // keep such a reply unfinished for good, and the session would read as
  // still sending when the user comes back. Its runs are stopped first, as
  // Stop would, so OpenCode records where each ended; an engine that does not
  // answer in time holds the switch no longer.
  async function stopOutgoingRuns(incoming: WorkspaceInfo): Promise<void> {
    const sessions = runningSessionIds(appStore.state);
    const outgoing = listedWorkspace(env, appStore.state.selectedWorkspaceId);
    if (!sessions.length || !outgoing || outgoing.id === incoming.id || isRemoteWorkspace(outgoing)) return;
    const engine = env.engine();
    if (!trimmed(outgoing.path) || trimmed(engine?.projectDir) !== trimmed(outgoing.path)) return;
    const connection = workspaceConnectionOf(outgoing, engine);
    if (!connection) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const deadline = new Promise<void>((resolve) => (timer = setTimeout(resolve, outgoingRunStopMs)));
    await Promise.race([Promise.allSettled(sessions.map((id) => abortOpencodeSession(connection, id))), deadline]);
    clearTimeout(timer);
  }

  async function startWorkspaceRuntime(workspace: WorkspaceInfo): Promise<void> {
    // Starting the engine on a missing folder would make an empty one in its
    // place and hide where the project went.
    if (isWorkspaceFolderMissing(workspace)) throw new Error(missingFolderText(workspace));
    // What an imported folder would run waits for the user's trust (the core refuses the start too).
    if (isWorkspaceUntrusted(workspace)) throw new Error(untrustedWorkspaceText);
    if (isRemoteWorkspace(workspace)) {
      await resolveRemoteRuntime(workspace);
    } else {
      const path = trimmed(workspace.path);
      await stopOutgoingRuns(workspace);
      const options = engineStartOptionsFor(path, appStore.state, env.serverInfo(), env.list()?.workspaces ?? []);
      markSwitch('engine-start');
      const asked = Date.now();
      const info = await nativeEngineStart(path, options);
      markSwitch('engine-started');
      const username = trimmed(info.opencodeUsername);
      const password = trimmed(info.opencodePassword);
      const baseUrl = trimmed(info.baseUrl);
      if (baseUrl) forgetEarlierEngineData(qc, baseUrl, asked);
      // The orchestrator's start returns once its daemon has had OpenCode's
      // health answer with these credentials; asking again only delays the switch.
      const answered = info.runtime === 'tarnwell-orchestrator';
      if (baseUrl && !answered) await waitHealthy(baseUrl, path || null, username && password ? { username, password } : null, localRuntimeHealthTimeoutMs);
      const connection = baseUrl ? workspaceConnectionOf(workspace, info) : null;
      if (connection) {
        // The composer's send gate takes that answer too: its own probe would
        // wait behind the page's first requests to the folder being loaded.
        qc.setQueryData(engineHealthQueryKey(connection), true);
        // What a send reads first is asked for now, while the switch ends: a
        // prompt typed during the switch is then posted without reads of its own.
        prefetchPromptData(qc, connection);
      }
      markSwitch('healthy');
    }
    env.setStatus(workspace.id, { status: 'connected', message: null });
  }

  // One activation runs at a time. A workspace the user picks while one runs
  // is kept as the next target (a later pick replaces it, and the replaced
  // caller hears false) and is switched to once the running step ends.
  let stepsRunning = 0;
  let activatingId: string | null = null;
  let nextTarget: { workspaceId: string; options: SelectOptions; settle: (selected: boolean) => void } | null = null;

  async function asOneStep<T>(work: () => Promise<T>): Promise<T> {
    stepsRunning += 1;
    try {
      return await work();
    } finally {
      stepsRunning -= 1;
      if (stepsRunning === 0) takeNextTarget();
    }
  }

  function takeNextTarget(): void {
    const target = nextTarget;
    nextTarget = null;
    if (target) selectWorkspace(target.workspaceId, target.options).then(target.settle, () => target.settle(false));
  }

  function loadWorkspaceRuntime(workspace: WorkspaceInfo): Promise<void> {
    return asOneStep(() => activate(workspace));
  }

  async function activate(workspace: WorkspaceInfo): Promise<void> {
    markSwitch('activate');
    activatingId = workspace.id;
    env.setActivating(workspace.id);
    env.setBusy(workspaceBusyLabels.loadingWorkspaceRuntime);
    try {
      if (env.isDesktop) {
        qc.setQueryData(queryKeys.workspaces, await nativeWorkspaceSetSelected(workspace.id));
        qc.setQueryData(queryKeys.workspaces, await nativeWorkspaceSetRuntimeActive(workspace.id));
        await startWorkspaceRuntime(workspace);
        await Promise.allSettled([queryKeys.engine, queryKeys.serverInfo, queryKeys.buildInfo].map((queryKey) => qc.invalidateQueries({ queryKey })));
      }
      appActions.setSelectedWorkspaceId(workspace.id);
      if (!isRemoteWorkspace(workspace)) {
        toast.dismiss(ENGINE_FAILURE_TOAST_ID);
        void qc.invalidateQueries({ queryKey: queryKeys.engine });
      }
    } catch (error) {
      if (isRemoteWorkspace(workspace) || isWorkspaceFolderMissing(workspace)) {
        const message = failureText(error);
        env.setStatus(workspace.id, { status: 'error', message });
        toast.error(message);
      } else {
        const failure = describeEngineFailure(error, { source: appStore.state.engineSource, customPath: appStore.state.engineCustomBinPath });
        env.setStatus(workspace.id, { status: 'error', message: failure.summary });
        showEngineFailure(failure, () => void env.navigate({ to: '/settings/advanced' }));
      }
      markReported(error);
      throw error;
    } finally {
      activatingId = null;
      env.setActivating(null);
      env.setBusy(null);
      markSwitch('activated');
    }
  }

  /** The user trusts the workspace ("信任并启动"): its engine starts and the session page opens. */
  async function trustWorkspace(workspaceId: string): Promise<boolean> {
    let trusted: WorkspaceInfo | null = null;
    try {
      const list = await nativeWorkspaceTrust(workspaceId);
      qc.setQueryData(queryKeys.workspaces, list);
      trusted = list.workspaces.find((workspace) => workspace.id === workspaceId) ?? null;
    } catch (error) {
      toast.error(failureText(error));
      return false;
    }
    if (!trusted) return false;
    try {
      await loadWorkspaceRuntime(trusted);
    } catch {
      return false; // reported by the activation
    }
    await env.navigate({ to: '/session' });
    return true;
  }

  async function restoreLastSession(workspaceId: string): Promise<boolean> {
    const stored = lastSessionIdFor(workspaceId);
    if (!stored) return false;
    const list = await qc.fetchQuery(workspacesQuery());
    const engine = env.isDesktop ? await qc.fetchQuery(engineInfoQuery()).catch(() => env.engine()) : null;
    const connection = resolveWorkspaceConnection(list, engine, workspaceId);
    if (!connection || connection.workspace.id !== workspaceId) return false;
    const sessions = await qc.fetchQuery(sessionsQuery(connection));
    markSwitch('sessions');
    if (!sessions.some((session) => session.id === stored)) {
      forgetLastSessionId(workspaceId, stored);
      return false;
    }
    env.markRestored(workspaceId);
    await env.navigate({ to: '/session/$sessionId', sessionId: stored });
    return true;
  }

  async function arrive(workspaceId: string, navigate: boolean | undefined) {
    if (navigate === false) return;
    const restored = await restoreLastSession(workspaceId).catch(() => false);
    if (restored) return;
    env.markRestored(workspaceId);
    await env.navigate({ to: '/session' });
  }

  function selectWorkspace(workspaceId: string, options: SelectOptions = {}): Promise<boolean> {
    if (stepsRunning === 0) return asOneStep(() => selectNow(workspaceId, options));
    return new Promise<boolean>((settle) => {
      nextTarget?.settle(false);
      nextTarget = { workspaceId, options, settle };
    });
  }

  /** Where a running switch is heading: the last pick waiting, else the workspace being activated. */
  function switchTarget(): string | null {
    return nextTarget?.workspaceId ?? activatingId;
  }

  async function selectNow(workspaceId: string, options: SelectOptions): Promise<boolean> {
    const workspace = listedWorkspace(env, workspaceId);
    if (!workspace) return false;
    if (appStore.state.selectedWorkspaceId === workspace.id) {
      await arrive(workspace.id, options.navigate);
      return true;
    }
    try {
      await activate(workspace);
    } catch {
      if (!isRemoteWorkspace(workspace)) return false;
      if (env.isDesktop) {
        try {
          qc.setQueryData(queryKeys.workspaces, await nativeWorkspaceSetSelected(workspace.id));
        } catch {
          // the selection still moves in this window
        }
      }
      appActions.setSelectedWorkspaceId(workspace.id);
      return false;
    }
    // The user picked another workspace meanwhile: the screen is theirs.
    if (!nextTarget) await arrive(workspace.id, options.navigate);
    return true;
  }

  async function createLocalWorkspace(options: { preset?: string; folderPath?: string | null; navigate?: boolean } = {}): Promise<WorkspaceInfo | null> {
    const folder = trimmed(options.folderPath) || (await pickDirectory({ title: '选择工作区文件夹' }))?.trim() || '';
    if (!folder) return null;
    env.setBusy(workspaceBusyLabels.creatingWorkspace);
    try {
      const result = await nativeWorkspaceCreate({ folderPath: folder, name: folderDisplayName(folder), preset: options.preset || 'starter' });
      qc.setQueryData(queryKeys.workspaces, result);
      const created =
        result.workspaces.find((workspace) => workspace.path === folder || (result.selectedId && workspace.id === result.selectedId)) ??
        result.workspaces[result.workspaces.length - 1] ??
        null;
      await refreshWorkbench(qc);
      if (created) {
        appActions.setStartupPreference('local');
        await loadWorkspaceRuntime(created);
        if (options.navigate !== false) await env.navigate({ to: '/session' });
      }
      return created;
    } catch (error) {
      if (!wasReported(error)) toast.error(failureText(error));
      return null;
    } finally {
      env.setBusy(null);
    }
  }

  async function probeLocalEngine(workspace: WorkspaceInfo): Promise<void> {
    const engine = env.isDesktop ? await qc.fetchQuery({ ...engineInfoQuery(), staleTime: 0 }).catch(() => env.engine()) : env.engine();
    const baseUrl = trimmed(engine?.baseUrl);
    if (!engine?.running || !baseUrl) throw new Error('OpenCode 引擎未运行。');
    const username = trimmed(engine.opencodeUsername);
    const password = trimmed(engine.opencodePassword);
    const client = createOpencodeApiClient(baseUrl, trimmed(workspace.path) || null, username && password ? { username, password } : null);
    const health = unwrapSdkResult(await client.global.health()) as HealthRecord;
    if (health?.healthy !== true) throw new Error('Server reported unhealthy');
  }

  async function testWorkspaceConnection(workspaceId: string): Promise<boolean> {
    const workspace = listedWorkspace(env, workspaceId);
    if (!workspace || env.statuses()[workspace.id]?.status === 'connecting') return false;
    env.setStatus(workspace.id, { status: 'connecting', message: null });
    try {
      if (isRemoteWorkspace(workspace)) await resolveRemoteRuntime(workspace);
      else await probeLocalEngine(workspace);
    } catch (error) {
      env.setStatus(workspace.id, { status: 'error', message: failureText(error) });
      return false;
    }
    env.setStatus(workspace.id, { status: 'connected', message: null });
    if (isRemoteWorkspace(workspace) && appStore.state.selectedWorkspaceId === workspace.id) void refreshSessionQueries(qc);
    return true;
  }

  return {
    resolveRemoteRuntime,
    startWorkspaceRuntime,
    loadWorkspaceRuntime,
    trustWorkspace,
    restoreLastSession,
    selectWorkspace,
    switchTarget,
    createLocalWorkspace,
    testWorkspaceConnection,
  };
}
