// The selected workspace as the settings sections that manage it see it: its
// connection and Tarnwell server, whether it is remote, and the admin
// console's address with the sign-in token (both empty when signed out).
import { useContext } from 'react';

import { isRemoteWorkspace } from '@/clients/workspace-connection';
import { resolveDesktopAuthConfig } from '@/core/sign-in/auth-config';
import { AuthContext } from '@/core/sign-in/auth-context';
import { useWorkbench } from '@/workspace/workbench/workbench-context';

/** The admin console's address, or empty when the build names none. */
export function settingsAdminBaseUrl(): string {
  try {
    return resolveDesktopAuthConfig().adminBaseUrl;
  } catch {
    return '';
  }
}

export function useSettingsWorkspace() {
  const workbench = useWorkbench();
  const auth = useContext(AuthContext);
  const connection = workbench.workspaceConfig;
  const adminUrl = settingsAdminBaseUrl();
  const token = auth?.token?.trim() || '';
  return {
    workbench,
    connection,
    serverInfo: workbench.serverInfo,
    remote: connection ? isRemoteWorkspace(connection.workspace) : false,
    adminUrl: token ? adminUrl : '',
    token,
    signedIn: Boolean(token && adminUrl),
  };
}
