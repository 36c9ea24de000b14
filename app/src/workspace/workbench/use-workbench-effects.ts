// The workbench's standing effects: adopting a selection, remembering and
// restoring the last session, activating a workspace on its own, and keeping
// the selected workspace's event stream open.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useRef, type MutableRefObject } from 'react';
import type { EngineInfo, WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { isWorkspaceUntrusted, type ConnectionStatusMap, type WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { useOpencodeEventStream } from '../events/use-opencode-event-stream';
import { extensionQueryKinds } from '../reload/reload-policy';
import { isEngineUpFor } from './connection-states';
import { forgetLastSessionId, lastSessionIdFor, rememberLastSessionId } from './last-session';
import { adoptedSelectionId, pickActiveWorkspaceId, waitsForUser } from './pick-active-workspace';

export interface WorkbenchEffectInput {
  isDesktop: boolean;
  list: WorkspaceList | null;
  engine: EngineInfo | null;
  selectedId: string | null;
  connection: WorkspaceConnection | null;
  pathname: string;
  routeSessionId: string | null;
  sessions: OpencodeSession[];
  sessionsSettled: boolean;
  statuses: ConnectionStatusMap;
  /** Whether the engine's state has been read once: until then a running engine looks stopped. */
  engineKnown: boolean;
  workspaceBusy: boolean;
  restoredRef: MutableRefObject<string | null>;
  /** The new-thread page was opened on purpose ("新建会话"): no last session is restored over it. */
  newThreadPage?: boolean;
  loadWorkspaceRuntime(workspace: WorkspaceInfo): Promise<void>;
}


export function useWorkbenchEffects(input: WorkbenchEffectInput): void {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const { list, selectedId, connection, routeSessionId, restoredRef } = input;
  const selectedWorkspaceId = connection?.workspace.id ?? null;

  useEffect(() => {
    if (selectedId?.trim()) return;
    const adopted = adoptedSelectionId(list);
    if (adopted) appActions.setSelectedWorkspaceId(adopted);
  }, [selectedId, list]);

  useEffect(() => {
    if (selectedWorkspaceId && routeSessionId && input.sessions.some((session) => session.id === routeSessionId)) {
      rememberLastSessionId(selectedWorkspaceId, routeSessionId);
    }
  }, [selectedWorkspaceId, routeSessionId, input.sessions]);

  useEffect(() => {
    if (!selectedWorkspaceId) {
      restoredRef.current = null;
      return;
    }
    if (input.pathname !== '/session' || routeSessionId || input.newThreadPage || !input.sessionsSettled || restoredRef.current === selectedWorkspaceId) return;
    restoredRef.current = selectedWorkspaceId;
    const stored = lastSessionIdFor(selectedWorkspaceId);
    if (!stored) return;
    if (input.sessions.some((session) => session.id === stored)) {
      void navigate({ to: '/session/$sessionId', params: { sessionId: stored }, replace: true });
    } else {
      forgetLastSessionId(selectedWorkspaceId, stored);
    }
  }, [selectedWorkspaceId, input.pathname, routeSessionId, input.newThreadPage, input.sessionsSettled, input.sessions, navigate, restoredRef]);

  const lastAttempt = useRef<string | null>(null);
  const loadRef = useRef(input.loadWorkspaceRuntime);
  loadRef.current = input.loadWorkspaceRuntime;
  const { isDesktop, engine, engineKnown, statuses, workspaceBusy } = input;
  useEffect(() => {
    const workspaces = list?.workspaces ?? [];
    // A page loaded while the engine runs (a reload of the window's page)
    // adopts it; starting one before its state is read would restart it.
    if (!isDesktop || workspaceBusy || workspaces.length === 0 || !engineKnown) return;
    const target = pickActiveWorkspaceId(workspaces, selectedId?.trim() || adoptedSelectionId(list));
    if (!target) {
      lastAttempt.current = null;
      return;
    }
    if (target === lastAttempt.current) return;
    const status = statuses[target]?.status;
    if (status === 'connecting' || status === 'connected') return;
    const workspace = workspaces.find((item) => item.id === target)!;
    // An imported workspace that waits for trust starts only from "信任并启动".
    if (isWorkspaceUntrusted(workspace)) return;
    // A local engine that failed to start waits for the user (a new engine
    // source, "重载引擎"), and so does a stopped sandbox worker ("恢复连接"):
    // trying either again on its own fails and buries the real reason.
    if (waitsForUser(workspace, status)) return;
    if (workspace.workspaceType !== 'remote' && connection?.workspace.id === target && isEngineUpFor(engine, workspace.path)) return;
    lastAttempt.current = target;
    loadRef.current(workspace).catch(() => {
      // reported by the activation itself
    });
  }, [isDesktop, list, selectedId, engine, engineKnown, statuses, workspaceBusy, connection]);

  useOpencodeEventStream({
    activeSessionId: routeSessionId,
    onActiveSessionDeleted: () => void navigate({ to: '/session' }),
    onHotReloadApplied: () => {
      appActions.clearReloadRequired();
      for (const kind of extensionQueryKinds) void queryClient.invalidateQueries({ queryKey: ['desktop', kind] });
    },
    queryClient,
    workspaceConfig: connection,
  });
}
