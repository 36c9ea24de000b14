// Query definitions of the native side's own state, apart from the rest so
// that the page's entry can ask for them early without the OpenCode client.
import { queryOptions } from '@tanstack/react-query';

import { nativeAppBuildInfo, nativeEngineInfo, nativeServerInfo, nativeUpdaterEnvironment, nativeWorkspaceBootstrap } from '../native/commands';
import * as keys from './keys';

export const workspacesQuery = () => queryOptions({ queryKey: keys.queryKeys.workspaces, queryFn: nativeWorkspaceBootstrap, staleTime: 5_000 });
export const engineInfoQuery = () => queryOptions({ queryKey: keys.queryKeys.engine, queryFn: nativeEngineInfo, staleTime: 5_000, retry: false });
export const serverInfoQuery = () => queryOptions({ queryKey: keys.queryKeys.serverInfo, queryFn: nativeServerInfo, staleTime: 10_000, retry: false });
export const buildInfoQuery = () =>
  queryOptions({ queryKey: keys.queryKeys.buildInfo, queryFn: nativeAppBuildInfo, staleTime: Number.POSITIVE_INFINITY, retry: false });
export const updaterEnvironmentQuery = () =>
  queryOptions({ queryKey: keys.queryKeys.updaterEnvironment, queryFn: nativeUpdaterEnvironment, staleTime: Number.POSITIVE_INFINITY, retry: false });
