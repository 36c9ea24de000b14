// The workbench operations, created once per provider: they read the latest
// render's data through a ref, so their identities never change.
import type { QueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useMemo, useRef } from 'react';
import type { EngineInfo, TarnwellServerInfo, WorkspaceList } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { createArchiveOperations } from '../share/archive-operations';
import { createActivationOperations } from './activation-operations';
import { createSessionOperations } from './session-operations';
import type { WorkbenchOperations } from './workbench-types';
import type { WorkbenchEnv, WorkbenchRoute } from './workbench-env';
import { createWorkerOperations } from './worker-operations';
import { createWorkspaceRecordOperations } from './workspace-record-operations';

export interface WorkbenchLive {
  isDesktop: boolean;
  queryClient: QueryClient;
  list: WorkspaceList | null;
  engine: EngineInfo | null;
  serverInfo: TarnwellServerInfo | null;
  connection: WorkspaceConnection | null;
  routeSessionId: string | null;
}

type Setters = Pick<WorkbenchEnv, 'statuses' | 'setStatus' | 'setBusy' | 'setActivating' | 'setInterruptionBusy' | 'markRestored' | 'noteSessionWorkspace'>;

// The engine reload's operations come from the reload hook, which owns its state.
export type WorkbenchOperationSet = Omit<
  WorkbenchOperations,
  'noteSessionWorkspace' | 'reloadWorkspaceEngine' | 'setWorkspaceAutoReloadEnabled' | 'setWorkspaceAutoReloadResumeEnabled' | 'rereadWorkspaceAutoReload'
> & Pick<ReturnType<typeof createActivationOperations>, 'loadWorkspaceRuntime'>;

export function createWorkbenchOperations(env: WorkbenchEnv): WorkbenchOperationSet {
  const activation = createActivationOperations(env);
  return {
    ...createWorkspaceRecordOperations(env),
    ...createArchiveOperations(env, activation.trustWorkspace),
    ...createSessionOperations(env),
    loadWorkspaceRuntime: activation.loadWorkspaceRuntime,
    selectWorkspace: activation.selectWorkspace,
    switchTarget: activation.switchTarget,
    trustWorkspace: activation.trustWorkspace,
    createLocalWorkspace: activation.createLocalWorkspace,
    testWorkspaceConnection: activation.testWorkspaceConnection,
    recheckWorkspaceConnection: activation.testWorkspaceConnection,
    ...createWorkerOperations(env),
  };
}

export function useWorkbenchOperations(live: WorkbenchLive, setters: Setters): WorkbenchOperationSet {
  const navigate = useNavigate();
  const latest = useRef({ live, setters, navigate });
  latest.current = { live, setters, navigate };

  return useMemo(() => {
    const now = () => latest.current;
    const go = (route: WorkbenchRoute) =>
      route.to === '/session'
        ? now().navigate({ to: '/session' })
        : route.to === '/settings/advanced'
          ? now().navigate({ to: '/settings/$section', params: { section: 'advanced' } })
          : now().navigate({ to: '/session/$sessionId', params: { sessionId: route.sessionId }, replace: route.replace });
    const env: WorkbenchEnv = {
      get isDesktop() {
        return now().live.isDesktop;
      },
      get queryClient() {
        return now().live.queryClient;
      },
      navigate: go,
      list: () => now().live.list,
      engine: () => now().live.engine,
      serverInfo: () => now().live.serverInfo,
      connection: () => now().live.connection,
      routeSessionId: () => now().live.routeSessionId,
      statuses: () => now().setters.statuses(),
      setStatus: (id, change) => now().setters.setStatus(id, change),
      setBusy: (label) => now().setters.setBusy(label),
      setActivating: (id) => now().setters.setActivating(id),
      setInterruptionBusy: (on) => now().setters.setInterruptionBusy(on),
      markRestored: (id) => now().setters.markRestored(id),
      noteSessionWorkspace: (sessionId, workspaceId) => now().setters.noteSessionWorkspace?.(sessionId, workspaceId),
    };
    return createWorkbenchOperations(env);
  }, []);
}
