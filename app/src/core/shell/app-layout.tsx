import { Outlet } from '@tanstack/react-router';

import { WorkspaceRuntimeProvider } from '@/workspace/workbench/workspace-runtime-provider';
import { AppShell } from './app-shell';

export function AppLayout() {
  return (
    <WorkspaceRuntimeProvider>
      <AppShell>
        <Outlet />
      </AppShell>
    </WorkspaceRuntimeProvider>
  );
}
