// The reload side of the workbench: the selected workspace's reload policy and
// automatic-reload settings, the reload operations, the automatic reload and
// the workspace watcher's reload events.
import type { QueryClient } from '@tanstack/react-query';
import { useSelector } from '@tanstack/react-store';
import { useEffect, useMemo, useRef, useState } from 'react';
import { workspaceReloadSettings } from '@/clients/drafts/workspace-file';
import { nativeWorkspaceTarnwellRead } from '@/clients/native/commands';
import type { TarnwellServerInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import type { ConnectionStatus, WorkspaceConnection } from '@/clients/workspace-connection';
import { hostBridge } from '@/core/bridge/host';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { isAnyRunActive } from '../run-state';
import type { ReloadExecutionPolicy, WorkbenchOperations, WorkbenchState } from '../workbench/workbench-types';
import { failureText } from '../workbench/workbench-env';
import { ownChangeRunning } from './own-changes';
import { reloadRequestFromWatcherEvent } from './reload-detection';
import { createReloadOperations, initialAutoReloadSettings, reloadBusyLabel, type AutoReloadSettings } from './reload-operations';
import { computeReloadPolicy, reloadStamp, shouldApplyReload } from './reload-policy';

export const RELOAD_REQUIRED_EVENT = 'corvina://reload-required';

export interface WorkspaceReloadInput {
  isDesktop: boolean;
  queryClient: QueryClient;
  workspace: WorkspaceInfo | null;
  connection: WorkspaceConnection | null;
  serverInfo: TarnwellServerInfo | null;
  list: WorkspaceList | null;
  /** Records a workspace's connection status in the workbench's own map. */
  setStatus?(workspaceId: string, change: Partial<Omit<ConnectionStatus, 'checkedAt'>>): void;
  /** Opens "高级", where the engine source is chosen. */
  openAdvanced?(): void;
  /** True while a workspace's activation starts its engine. */
  activating?: boolean;
}

type ReloadFields = Pick<
  WorkbenchState,
  | 'reloadBusy'
  | 'reloadBusyLabel'
  | 'reloadBusyStartedAt'
  | 'canReloadWorkspaceEngine'
  | 'reloadExecutionPolicy'
  | 'workspaceAutoReloadAvailable'
  | 'workspaceAutoReloadLoaded'
  | 'workspaceAutoReloadEnabled'
  | 'workspaceAutoReloadResumeEnabled'
  | 'workspaceAutoReloadError'
>;
type ReloadOperations = Pick<
  WorkbenchOperations,
  'reloadWorkspaceEngine' | 'setWorkspaceAutoReloadEnabled' | 'setWorkspaceAutoReloadResumeEnabled' | 'rereadWorkspaceAutoReload'
>;

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const normalPath = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');

/** True when a changed file lies in the workspace folder. */
export function pathInWorkspace(path: string, workspacePath: string): boolean {
  const root = normalPath(workspacePath.trim());
  const changed = normalPath(path.trim());
  return root !== '' && (changed === root || changed.startsWith(`${root}/`));
}

export function useWorkspaceReload(input: WorkspaceReloadInput): { fields: ReloadFields; operations: ReloadOperations } {
  const { isDesktop, workspace } = input;
  const [settings, setSettings] = useState<AutoReloadSettings>(initialAutoReloadSettings);
  const [busySince, setBusySince] = useState<number | null>(null);
  const [reads, setReads] = useState(0);
  const busyRef = useRef(false);
  const workspaceId = workspace?.id ?? null;
  const path = trimmed(workspace?.path);
  const available = isDesktop && workspace !== null && workspace.workspaceType !== 'remote';
  const loadedHere = settings.loaded && settings.workspaceId === workspaceId;
  const autoLoaded = !available || !path || loadedHere;
  const autoEnabled = available && path !== '' && loadedHere && settings.auto;
  const resumeEnabled = available && path !== '' && loadedHere && settings.resume;
  const readError = available && path !== '' && loadedHere ? settings.error : null;

  useEffect(() => {
    if (!available || !path || !workspaceId) return;
    let current = true;
    Promise.resolve()
      .then(() => nativeWorkspaceTarnwellRead(path))
      .then((record) => ({ ...workspaceReloadSettings(record), loaded: true, error: null }))
      // An unreadable file leaves the default (reload on) in force and is shown as unreadable.
      .catch((error: unknown) => ({ auto: true, resume: false, loaded: true, error: failureText(error) }))
      .then((read) => {
        if (current) setSettings({ workspaceId, ...read });
      });
    return () => {
      current = false;
    };
  }, [available, path, workspaceId, reads]);

  const policy: ReloadExecutionPolicy = useMemo(
    () => computeReloadPolicy({ isDesktop, workspace, autoReloadLoaded: autoLoaded, autoReloadEnabled: autoEnabled }),
    [isDesktop, workspace, autoLoaded, autoEnabled],
  );

  const latest = useRef({ input, policy, settings });
  latest.current = { input, policy, settings };
  const operations = useMemo(
    () => ({
      ...createReloadOperations({
        queryClient: input.queryClient,
        isDesktop: () => latest.current.input.isDesktop,
        workspace: () => latest.current.input.workspace,
        connection: () => latest.current.input.connection,
        serverInfo: () => latest.current.input.serverInfo,
        list: () => latest.current.input.list,
        policy: () => latest.current.policy,
        settings: () => latest.current.settings,
        setSettings,
        setStatus: (id, change) => latest.current.input.setStatus?.(id, change),
        openAdvanced: () => latest.current.input.openAdvanced?.(),
        setReloadBusy(busy) {
          busyRef.current = busy;
          setBusySince(busy ? Date.now() : null);
        },
      }),
      rereadWorkspaceAutoReload: () => setReads((n) => n + 1),
    }),
    [],
  );

  // Automatic reload: once per stamp, and only while no session of the
  // workspace runs; a reload that waited for a run starts when it ends.
  const reload = useSelector(appStore, (s) => s.reload);
  const runActive = useSelector(appStore, isAnyRunActive);
  const reloadBusy = busySince !== null;
  // An activation's engine start is under way: a reload now would stop the
  // engine it waits for, so a pending one waits for the activation to end.
  const activating = input.activating === true;
  const lastApplied = useRef<number | null>(null);
  useEffect(() => {
    const stamp = reloadStamp(policy, reload);
    if (stamp === null) {
      lastApplied.current = null;
      return;
    }
    if (!shouldApplyReload({ policy, reload, runActive, reloadBusy: reloadBusy || busyRef.current || activating })) return;
    if (stamp === lastApplied.current) return;
    lastApplied.current = stamp;
    void operations.reloadWorkspaceEngine();
  }, [policy, reload, runActive, reloadBusy, activating, operations]);

  // Files changed outside the agent's tool calls (by the user, another
  // program) reach the interface through the workspace watcher. While a
  // reload or an activation starts the engine, the engine being started reads
  // the files as they are (the core writes a missing project configuration
  // just before it starts OpenCode): their changes ask for no other reload.
  useEffect(() => {
    const bridge = isDesktop ? hostBridge() : undefined;
    if (!bridge) return;
    let stop: (() => void) | undefined;
    try {
      stop = bridge.listen(RELOAD_REQUIRED_EVENT, (payload) => {
        const request = reloadRequestFromWatcherEvent(payload);
        const current = latest.current.input.workspace;
        if (!request || !current || current.workspaceType === 'remote' || busyRef.current || latest.current.input.activating || ownChangeRunning()) return;
        if (!pathInWorkspace(request.path, trimmed(current.path))) return;
        appActions.markReloadRequired(request.reason, request.trigger);
      });
    } catch {
      // a host without the event leaves detection to the tool calls
    }
    return () => stop?.();
  }, [isDesktop]);

  const fields = useMemo<ReloadFields>(
    () => ({
      reloadBusy,
      reloadBusyLabel: reloadBusy ? reloadBusyLabel : null,
      reloadBusyStartedAt: busySince,
      canReloadWorkspaceEngine: policy.canReload,
      reloadExecutionPolicy: policy,
      workspaceAutoReloadAvailable: available,
      workspaceAutoReloadLoaded: autoLoaded,
      workspaceAutoReloadEnabled: autoEnabled,
      workspaceAutoReloadResumeEnabled: resumeEnabled,
      workspaceAutoReloadError: readError,
    }),
    [reloadBusy, busySince, policy, available, autoLoaded, autoEnabled, resumeEnabled, readError],
  );
  return { fields, operations };
}
