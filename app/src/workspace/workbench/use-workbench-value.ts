// Assembles the Workbench value: the queries it holds, the derived values, the
// provider's state, the operations and the standing effects.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useSelector } from '@tanstack/react-store';
import { useCallback, useMemo, useRef } from 'react';
import type { EngineInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { usePromptUnderWay } from '@/clients/prompts/prompts-under-way';
import { buildInfoQuery, engineInfoQuery, permissionsQuery, questionsQuery, serverInfoQuery, workspacesQuery } from '@/clients/queries/options';
import { resolveSelectedWorkspace, resolveWorkspaceConnection } from '@/clients/workspace-connection';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { appStore } from '@/core/store/app-store';
import type { PendingRequest } from '../events/record-folds';
import { useWorkspaceReload } from '../reload/use-workspace-reload';
import { routeSessionIdFromPath } from '../route-session-id';
import { deriveConnectionStates, engineInfoRefetchInterval, isEngineUp } from './connection-states';
import { useEngineAnswers, whenEngineAnswers } from './engine-answers';
import { isNewThreadPageState } from './new-thread-page';
import { localRuntimeHealthTimeoutMs } from './activation-operations';
import { useWorkbenchEffects } from './use-workbench-effects';
import { useWorkbenchOperations } from './use-workbench-operations';
import { useWorkbenchState } from './use-workbench-state';
import { useSandboxProgress } from './sandbox-progress';
import { useOpenWorkspaceOverrides, wantedSessionListIds } from './open-workspace-groups';
import { sessionListDeadlineMs, useWorkspaceSessionLists } from './use-workspace-session-lists';
import { useWorkspaceListNotice } from './workspace-list-notice';
import type { Workbench } from './workbench-types';

const noRequests: PendingRequest[] = [];
const noSessions: OpencodeSession[] = [];

export function useWorkbenchValue(): Workbench {
  const isDesktop = isDesktopRuntime();
  const queryClient = useQueryClient();
  const pathname = useRouterState({ select: (state) => state.location.pathname });
  const newThreadPage = useRouterState({ select: (state) => isNewThreadPageState(state.location.state) });
  const selectedId = useSelector(appStore, (state) => state.selectedWorkspaceId);
  const list = useQuery(workspacesQuery()).data ?? null;
  const selectedListed = resolveSelectedWorkspace(list, selectedId);
  const engineQuery = useQuery({ ...engineInfoQuery(), enabled: isDesktop, refetchInterval: (query) => engineInfoRefetchInterval(selectedListed, query.state.data) });
  const engine = engineQuery.data ?? null;
  const serverInfo = useQuery({ ...serverInfoQuery(), enabled: isDesktop }).data ?? null;
  const buildInfo = useQuery({ ...buildInfoQuery(), enabled: isDesktop }).data ?? null;
  // While an engine reload runs, the screens keep the engine they had: the
  // stopped engine between the old process and the new one blanks nothing.
  const reloadingRef = useRef(false);
  const lastUpEngine = useRef<EngineInfo | null>(null);
  const liveEngine = isDesktop ? engine : null;
  if (isEngineUp(liveEngine)) lastUpEngine.current = liveEngine;
  const workspaces = useMemo(() => list?.workspaces ?? [], [list]);
  const state = useWorkbenchState(workspaces);
  // While a switch runs, the screens keep the engine they had as well. The
  // engine information reports the new engine before the selection moves to
  // the workspace it was started for: the workspace left, paired with the new
  // engine, would be read there (its event stream, its requests, its list)
  // and OpenCode would load its folder beside the new one. The engine shown
  // when the switch began is kept (taken as the switch begins, whatever has
  // been drawn since), and the new engine and the new selection are taken
  // together when it ends.
  const shownEngine = useRef<EngineInfo | null>(null);
  const engineBeforeSwitch = useRef<{ engine: EngineInfo | null } | null>(null);
  const setActivating = useCallback(
    (id: string | null) => {
      engineBeforeSwitch.current = id ? (engineBeforeSwitch.current ?? { engine: shownEngine.current }) : null;
      state.setActivating(id);
    },
    [state.setActivating],
  );
  const desktopEngine = engineBeforeSwitch.current
    ? engineBeforeSwitch.current.engine
    : reloadingRef.current && !isEngineUp(liveEngine) && lastUpEngine.current
      ? lastUpEngine.current
      : liveEngine;
  shownEngine.current = desktopEngine;
  const connection = useMemo(() => resolveWorkspaceConnection(list, desktopEngine, selectedId), [list, desktopEngine, selectedId]);
  const routeSessionId = routeSessionIdFromPath(pathname);
  const openOverrides = useOpenWorkspaceOverrides();
  const listedSelectedId = connection?.workspace.id ?? selectedId;
  // The list of the workspace being switched to, else the selected one's, goes first.
  const firstListId = state.activatingWorkspaceId ?? listedSelectedId;
  const wantedListIds = useMemo(() => {
    const ids = wantedSessionListIds(openOverrides, listedSelectedId);
    return firstListId && !ids.has(firstListId) ? new Set([...ids, firstListId]) : ids;
  }, [openOverrides, listedSelectedId, firstListId]);
  const firstPromptUnderWay = usePromptUnderWay(firstListId);
  const lists = useWorkspaceSessionLists(workspaces, desktopEngine, wantedListIds, sessionListDeadlineMs, firstListId, firstPromptUnderWay);
  const permissions = useQuery(permissionsQuery(connection)).data as PendingRequest[] | undefined;
  const questions = useQuery(questionsQuery(connection)).data as PendingRequest[] | undefined;
  const restoredRef = useRef<string | null>(null);
  const operations = useWorkbenchOperations(
    { isDesktop, queryClient, list, engine: desktopEngine, serverInfo, connection, routeSessionId },
    { ...state, setActivating, statuses: state.readStatuses, markRestored: (id) => void (restoredRef.current = id) },
  );
  const selectedWorkspace = connection?.workspace ?? workspaces.find((workspace) => workspace.id === selectedId) ?? null;
  const sessions = (selectedWorkspace && lists.sessionsById[selectedWorkspace.id]) || noSessions;
  const navigate = useNavigate();
  const reload = useWorkspaceReload({
    isDesktop,
    queryClient,
    workspace: selectedWorkspace,
    connection,
    serverInfo: isDesktop ? serverInfo : null,
    list,
    setStatus: state.setStatus,
    openAdvanced: () => void navigate({ to: '/settings/$section', params: { section: 'advanced' } }),
    activating: state.activatingWorkspaceId !== null,
  });

  reloadingRef.current = reload.fields.reloadBusy;

  useWorkspaceListNotice(list);
  useWorkbenchEffects({
    isDesktop,
    list,
    engine: desktopEngine,
    selectedId,
    connection,
    pathname,
    routeSessionId,
    sessions,
    sessionsSettled: Boolean(connection && lists.settledIds.has(connection.workspace.id)),
    statuses: state.statuses,
    engineKnown: !isDesktop || engineQuery.isFetched,
    // an engine reload stops the engine on purpose: no activation meanwhile
    workspaceBusy: state.busy.label !== null || reload.fields.reloadBusy,
    restoredRef,
    newThreadPage,
    loadWorkspaceRuntime: operations.loadWorkspaceRuntime,
  });

  // The local engine of the selected workspace that has not answered yet, or
  // is not there (stopped, or being started again). A remote workspace's
  // server is checked by its activation and its own connection tests.
  const localSelected = isDesktop && selectedListed !== null && selectedListed.workspaceType !== 'remote';
  const engineAnswers = useEngineAnswers(localSelected ? connection : null);
  // During a reload the screens keep the old engine's connection, and during
  // an activation the outgoing one's: neither takes a prompt.
  const engineMoving = reload.fields.reloadBusy || state.activatingWorkspaceId !== null;
  const engineWaiting = localSelected && (engineMoving || !engineAnswers);
  // What a held send waits on (see whenEngineAnswers), read afresh at each look.
  const engineWatch = useRef({ connection: null as typeof connection, list, failure: null as string | null });
  // No connection while the engine moves: a held send waits on.
  engineWatch.current.connection = engineMoving ? null : connection;
  engineWatch.current.list = list;
  // The selected local engine's start failed and none is being started: nothing held will go out until the user acts.
  const selectedStatus = selectedListed ? state.statuses[selectedListed.id] : undefined;
  engineWatch.current.failure = localSelected && !engineMoving && !engineAnswers && selectedStatus?.status === 'error' ? selectedStatus.message?.trim() || '引擎无法启动' : null;
  const waitEngine = useCallback(
    (workspaceId: string) =>
      whenEngineAnswers(
        queryClient,
        {
          current: () => engineWatch.current.connection,
          workspace: (id) => engineWatch.current.list?.workspaces.find((workspace) => workspace.id === id) ?? null,
          failure: () => engineWatch.current.failure,
        },
        workspaceId,
        localRuntimeHealthTimeoutMs,
      ),
    [queryClient],
  );
  const connectionStates = useMemo(() => deriveConnectionStates(state.statuses, list, desktopEngine), [state.statuses, list, desktopEngine]);

  const value = useMemo<Workbench>(
    () => ({
      ...operations,
      isDesktop,
      workspaces,
      selectedWorkspace,
      workspaceConfig: connection,
      routeSessionId,
      sessions,
      workspaceSessionsById: lists.sessionsById,
      workspaceSessionLoadingById: lists.loadingById,
      workspaceSessionUnavailableById: lists.unavailableById,
      workspaceConnectionStateById: connectionStates,
      pendingPermissions: permissions ?? noRequests,
      pendingQuestions: questions ?? noRequests,
      buildInfo: isDesktop ? buildInfo : null,
      engineInfo: desktopEngine,
      serverInfo: isDesktop ? serverInfo : null,
      sandboxProgress: null,
      activatingWorkspaceId: state.activatingWorkspaceId,
      sessionWorkspaceHints: state.sessionWorkspaceHints,
      noteSessionWorkspace: state.noteSessionWorkspace,
      workspaceBusy: state.busy.label !== null,
      workspaceBusyLabel: state.busy.label,
      workspaceBusyStartedAt: state.busy.startedAt,
      interruptionBusy: state.interruptionBusy,
      engineWaiting,
      whenEngineAnswers: waitEngine,
      ...reload.fields,
      ...reload.operations,
    }),
    [operations, isDesktop, workspaces, selectedWorkspace, connection, routeSessionId, sessions, lists, connectionStates, permissions, questions, buildInfo, desktopEngine, serverInfo, state.activatingWorkspaceId, state.sessionWorkspaceHints, state.noteSessionWorkspace, state.busy, state.interruptionBusy, engineWaiting, waitEngine, reload.fields, reload.operations],
  );
  const sandboxProgress = useSandboxProgress();
  return useMemo(() => (sandboxProgress ? { ...value, sandboxProgress } : value), [value, sandboxProgress]);
}
