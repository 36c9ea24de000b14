// Route loaders: ensure the data the screens read through the same options.
import type { QueryClient } from '@tanstack/react-query';

import type { EngineInfo, TarnwellServerInfo } from '@/clients/native/types';
import {
  engineInfoQuery,
  opencodeConfigQuery,
  routerStatusQuery,
  scheduledJobsQuery,
  serverAgentsQuery,
  serverCommandsQuery,
  serverInfoQuery,
  serverMcpQuery,
  serverOpencodeConfigQuery,
  serverPluginsQuery,
  sessionsQuery,
  skillsQuery,
  workspacesQuery,
} from '@/clients/queries/options';
import { resolveWorkspaceConnection, type WorkspaceConnection } from '@/clients/workspace-connection';
import { normalizeSettingsSection, type SettingsSectionId } from '@/settings/settings-sections';
import { markStartup } from '../startup/startup-marks';
import { appStore } from '../store/app-store';
import type { AppRouterContext } from './router-context';

// Status reads of companions may fail while they are down; that must not hide the frame.
async function quietly<T>(work: Promise<T>): Promise<T | null> {
  try {
    return await work;
  } catch {
    return null;
  }
}

async function connectionFor(context: AppRouterContext, withServerInfo: boolean): Promise<WorkspaceConnection | null> {
  const { queryClient, runtime } = context;
  const list = await queryClient.ensureQueryData(workspacesQuery());
  let engine: EngineInfo | null = null;
  if (runtime.isDesktop) {
    engine = await quietly(queryClient.ensureQueryData(engineInfoQuery()));
    if (withServerInfo) await quietly(queryClient.ensureQueryData(serverInfoQuery()));
  }
  return resolveWorkspaceConnection(list, engine, appStore.state.selectedWorkspaceId);
}

async function ensureSessions(queryClient: QueryClient, connection: WorkspaceConnection | null): Promise<void> {
  if (connection) await quietly(queryClient.ensureQueryData(sessionsQuery(connection)));
}

export async function rootLoader({ context }: { context: AppRouterContext }): Promise<void> {
  await ensureSessions(context.queryClient, await connectionFor(context, true));
  markStartup('workbench-data');
}

export async function sessionLoader({ context }: { context: AppRouterContext }): Promise<void> {
  await connectionFor(context, false);
}

/** The queries a settings section reads, loaded before it shows; failures surface in the section. */
function sectionQueries(section: SettingsSectionId, connection: WorkspaceConnection, serverInfo: TarnwellServerInfo | null, desktop: boolean) {
  switch (section) {
    case 'general':
    case 'advanced':
      return [opencodeConfigQuery(connection)];
    case 'extensions':
    case 'automations': {
      if (!desktop) return [];
      const shared = [serverInfoQuery(), opencodeConfigQuery(connection), scheduledJobsQuery(connection, serverInfo)];
      if (section === 'automations') return shared;
      return [
        ...shared,
        serverAgentsQuery(connection, serverInfo),
        serverCommandsQuery(connection, serverInfo),
        serverMcpQuery(connection, serverInfo),
        serverPluginsQuery(connection, serverInfo),
        serverOpencodeConfigQuery(connection, serverInfo, 'global'),
      ];
    }
    case 'messaging':
      return desktop ? [serverInfoQuery(), routerStatusQuery(connection, serverInfo)] : [];
    case 'skills':
      return [skillsQuery(connection)];
    default:
      return [];
  }
}

export async function settingsSectionLoader({ context, params }: { context: AppRouterContext; params: { section: string } }): Promise<{ section: SettingsSectionId }> {
  const section = normalizeSettingsSection(params.section);
  const connection = await connectionFor(context, section === 'extensions' || section === 'automations' || section === 'messaging');
  if (connection) {
    const serverInfo = context.runtime.isDesktop ? (context.queryClient.getQueryData<TarnwellServerInfo>(serverInfoQuery().queryKey) ?? null) : null;
    const queries = sectionQueries(section, connection, serverInfo, context.runtime.isDesktop);
    await Promise.all(queries.map((options) => quietly(context.queryClient.ensureQueryData(options as Parameters<QueryClient['ensureQueryData']>[0]))));
  }
  return { section };
}
