// Route loaders: ensure the data the screens read through the same options.
import type { QueryClient } from '@tanstack/react-query';

import type { EngineInfo } from '@/clients/native/types';
import { engineInfoQuery, serverInfoQuery, sessionsQuery, workspacesQuery } from '@/clients/queries/options';
import { resolveWorkspaceConnection, type WorkspaceConnection } from '@/clients/workspace-connection';
import { normalizeSettingsSection, type SettingsSectionId } from '@/settings/settings-sections';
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
}

export async function sessionLoader({ context }: { context: AppRouterContext }): Promise<void> {
  await connectionFor(context, false);
}

export async function settingsSectionLoader({ context, params }: { context: AppRouterContext; params: { section: string } }): Promise<{ section: SettingsSectionId }> {
  const section = normalizeSettingsSection(params.section);
  await connectionFor(context, section === 'extensions' || section === 'automations' || section === 'messaging');
  return { section };
}
