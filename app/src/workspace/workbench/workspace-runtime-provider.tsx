// The frame's view of the workspaces: the list, the selection and the selected
// workspace's sessions. The full runtime (activation, event stream, reloads)
// replaces the operations that only report here.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useSelector } from '@tanstack/react-store';
import { useNavigate } from '@tanstack/react-router';
import { useMemo, type ReactNode } from 'react';
import { toast } from 'sonner';

import {
  nativeWorkspaceCreate,
  nativeWorkspaceForget,
  nativeWorkspaceSetSelected,
  nativeWorkspaceUpdateDisplayName,
} from '@/clients/native/commands';
import { pickDirectory } from '@/clients/native/dialogs';
import { buildInfoQuery, engineInfoQuery, queryKeys, sessionsQuery, workspacesQuery } from '@/clients/queries/options';
import { resolveWorkspaceConnection } from '@/clients/workspace-connection';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { errorMessageText } from '@/lib/redact';
import { WorkbenchContext } from './workbench-context';
import type { Workbench } from './workbench-types';

const NOT_YET = '此操作将在工作区运行时就绪后可用。';

export function WorkspaceRuntimeProvider({ children }: { children: ReactNode }) {
  const isDesktop = isDesktopRuntime();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const selectedId = useSelector(appStore, (s) => s.selectedWorkspaceId);
  const list = useQuery(workspacesQuery()).data;
  const engine = useQuery({ ...engineInfoQuery(), enabled: isDesktop }).data;
  const buildInfo = useQuery(buildInfoQuery()).data ?? null;
  const connection = useMemo(() => resolveWorkspaceConnection(list, isDesktop ? engine : null, selectedId), [list, engine, selectedId, isDesktop]);
  const sessions = useQuery(sessionsQuery(connection));

  const workbench = useMemo<Workbench>(() => {
    const workspaces = list?.workspaces ?? [];
    const selectedWorkspace = connection?.workspace ?? workspaces.find((w) => w.id === (selectedId ?? list?.selectedId)) ?? null;
    const sid = selectedWorkspace?.id;
    const refreshList = () => queryClient.invalidateQueries({ queryKey: queryKeys.workspaces });
    const report = (error: unknown) => {
      toast.error(errorMessageText(error));
    };
    return {
      isDesktop,
      workspaces,
      selectedWorkspace,
      workspaceConfig: connection,
      workspaceSessionsById: sid && sessions.data ? { [sid]: sessions.data } : {},
      workspaceSessionLoadingById: sid && sessions.isLoading ? { [sid]: true } : {},
      workspaceConnectionStateById: {},
      activatingWorkspaceId: null,
      workspaceBusy: false,
      interruptionBusy: false,
      reloadBusy: false,
      reloadExecutionPolicy: { mode: 'unsupported', canReload: false, canAutoReload: false },
      buildInfo,
      async selectWorkspace(workspaceId, options) {
        if (!workspaces.some((w) => w.id === workspaceId)) return false;
        try {
          if (isDesktop) await nativeWorkspaceSetSelected(workspaceId);
          appActions.setSelectedWorkspaceId(workspaceId);
          await refreshList();
          if (options?.navigate !== false) await navigate({ to: '/session' });
          return true;
        } catch (error) {
          report(error);
          return false;
        }
      },
      async createWorkspaceSession() {
        toast.info(NOT_YET);
        return null;
      },
      async createLocalWorkspace() {
        try {
          const folder = await pickDirectory({ title: 'Choose a workspace folder' });
          if (!folder) return null;
          const name = folder.split('/').filter(Boolean).pop() ?? folder;
          const next = await nativeWorkspaceCreate({ folderPath: folder, name, preset: 'starter' });
          appActions.setStartupPreference('local');
          queryClient.setQueryData(queryKeys.workspaces, next);
          const created = next.workspaces.find((w) => w.path === folder) ?? null;
          await navigate({ to: '/session' });
          return created;
        } catch (error) {
          report(error);
          return null;
        }
      },
      async renameWorkspaceDisplayName(workspaceId, displayName) {
        try {
          queryClient.setQueryData(queryKeys.workspaces, await nativeWorkspaceUpdateDisplayName(workspaceId, displayName));
        } catch (error) {
          report(error);
          throw error;
        }
      },
      async forgetWorkspace(workspaceId) {
        try {
          queryClient.setQueryData(queryKeys.workspaces, await nativeWorkspaceForget(workspaceId));
          if (workspaceId === sid) {
            appActions.setSelectedWorkspaceId(null);
            await navigate({ to: '/session' });
          }
        } catch (error) {
          report(error);
        }
      },
      async renameWorkspaceSession() {
        toast.info(NOT_YET);
      },
      async deleteWorkspaceSession() {
        toast.info(NOT_YET);
      },
      async recoverWorkspace() {
        toast.error('Select a remote workspace first.');
        return false;
      },
      async testWorkspaceConnection() {
        toast.info(NOT_YET);
        return false;
      },
      async abortWorkspaceSession() {
        appActions.setActiveRunSessionId(null);
      },
      async reloadWorkspaceEngine() {
        toast.error('Select a reloadable workspace first.');
        return false;
      },
    };
  }, [isDesktop, list, connection, selectedId, sessions.data, sessions.isLoading, buildInfo, queryClient, navigate]);

  return <WorkbenchContext.Provider value={workbench}>{children}</WorkbenchContext.Provider>;
}
