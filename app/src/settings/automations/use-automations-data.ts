// Everything the automations section reads for the selected workspace.
import { useInfiniteQuery, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';

import { adminSchedulerTemplatesQuery } from '@/clients/admin/market';
import { nativeSchedulerPluginEntry } from '@/clients/native/commands';
import { editableProjectDir } from '@/clients/prompts/mcp';
import { listScheduledJobRunsPage } from '@/clients/queries/helpers';
import { opencodeConfigQuery, scheduledJobLogsQuery, scheduledJobsQuery, schedulerStatusQuery } from '@/clients/queries/options';
import { resolveServerScope } from '@/clients/server/scope';
import { useAuthSelector } from '@/core/sign-in/auth-context';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { settingsAdminBaseUrl } from '../frame/use-settings-workspace';
import type { AutomationTemplate, ScheduledJob } from './drafts';
import { schedulerPluginInstalled, schedulingEngineView, type PluginSetup, type SchedulerStatus } from './engine-state';
import { nextRunsOffset, RUNS_PAGE_SIZE, type RunsPage } from './runs';

export const REFRESH_KEYS = [
  ['desktop', 'scheduled-jobs'],
  ['desktop', 'scheduled-job-runs'],
  ['desktop', 'scheduled-job-logs'],
  ['desktop', 'scheduled-engine-status'],
  ['desktop', 'admin-scheduler-templates'],
  ['desktop', 'config'],
] as const;

export const runsQueryKey = (workspaceId: string, serverBase: string, slug: string | null) =>
  ['desktop', 'scheduled-job-runs', workspaceId, serverBase, slug || 'none', RUNS_PAGE_SIZE] as const;

const retryWhileFailing = (query: { state: { status: string } }) => (query.state.status === 'error' ? 3_000 : false);

export function useAutomationsData(selectedSlug: string | null, pluginAddedTo: string | null = null) {
  const { workspaceConfig: connection, serverInfo } = useWorkbench();
  const token = useAuthSelector((auth) => auth.token);
  const adminUrl = settingsAdminBaseUrl();
  const queryClient = useQueryClient();
  const workspaceId = connection?.workspace.id ?? 'none';
  const serverBase = serverInfo?.baseUrl ?? '';
  const scopeQuery = useQuery({
    queryKey: ['desktop', 'scheduled-jobs-scope', workspaceId, serverBase],
    queryFn: () => resolveServerScope(connection!, serverInfo),
    enabled: Boolean(connection),
    staleTime: 0,
  });
  const scope = scopeQuery.data ?? null;
  // The engine may be restarting when the section opens (a reload after the
  // workspace's files changed): a failed read is tried again until it answers.
  const config = useQuery({ ...opencodeConfigQuery(connection), refetchInterval: retryWhileFailing });
  const jobs = useQuery(scheduledJobsQuery(connection, serverInfo));
  const status = useQuery({ ...schedulerStatusQuery(connection, serverInfo), refetchInterval: retryWhileFailing });
  const templates = useQuery({ ...adminSchedulerTemplatesQuery(adminUrl, token) });
  const runs = useInfiniteQuery({
    queryKey: runsQueryKey(workspaceId, serverBase, selectedSlug),
    queryFn: ({ pageParam }) => listScheduledJobRunsPage(scope!, selectedSlug!, RUNS_PAGE_SIZE, pageParam) as Promise<RunsPage>,
    initialPageParam: 0,
    getNextPageParam: nextRunsOffset,
    enabled: Boolean(scope && selectedSlug),
  });
  const logs = useQuery({ ...scheduledJobLogsQuery(connection, serverInfo, selectedSlug, 500), enabled: Boolean(connection && selectedSlug) });
  // A local workspace in the desktop window can get the application's own
  // copy of the plugin from the card; elsewhere the card says how.
  const projectDir = connection ? editableProjectDir(connection) : null;
  const pluginEntry = useQuery({ queryKey: ['desktop', 'scheduler-plugin-entry'], queryFn: nativeSchedulerPluginEntry, enabled: Boolean(projectDir), staleTime: Infinity });
  const enableTarget = projectDir && pluginEntry.data ? { projectDir, entry: pluginEntry.data } : null;
  const pluginSetup: PluginSetup = projectDir && pluginAddedTo === projectDir ? 'added' : enableTarget ? 'offer' : 'howto';
  const pluginInstalled = schedulerPluginInstalled(config.data);
  const statusValue = (status.data ?? null) as SchedulerStatus | null;
  const engine = schedulingEngineView({
    // Until the configuration is read (the engine may be restarting) the plugin is not known to be missing.
    pluginInstalled: config.data === undefined ? null : pluginInstalled,
    loading: scopeQuery.isLoading || status.isLoading,
    hasScope: Boolean(scope),
    status: statusValue,
    pluginSetup,
  });
  const refresh = useCallback(async () => {
    await Promise.all(REFRESH_KEYS.map((queryKey) => queryClient.invalidateQueries({ queryKey: [...queryKey] })));
  }, [queryClient]);
  return {
    connection,
    scope,
    scopeQuery,
    jobs,
    jobList: (jobs.data ?? []) as ScheduledJob[],
    status,
    ready: statusValue?.ready === true,
    templates,
    templateList: (templates.data ?? []) as AutomationTemplate[],
    signedIn: Boolean(adminUrl && token?.trim()),
    runs,
    logs,
    pluginInstalled,
    enableTarget,
    engine,
    editorEnabled: pluginInstalled && Boolean(scope) && statusValue?.ready === true,
    fetching: scopeQuery.isFetching || status.isFetching || templates.isFetching || jobs.isFetching,
    refresh,
    dropRuns: (slug: string) => queryClient.removeQueries({ queryKey: runsQueryKey(workspaceId, serverBase, slug) }),
  };
}

export type AutomationsData = ReturnType<typeof useAutomationsData>;
