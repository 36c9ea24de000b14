// The live state of the user's workspaces, and the one place that changes
// them: queries, derived values, operations and standing effects meet here.
import { BundleLinkProvider } from '@/clients/bundles/bundle-link-provider';
import type { ReactNode } from 'react';
import { RemoteConnectLinkProvider } from '../remote-links/remote-connect-link-provider';
import { WorkbenchContext } from './workbench-context';
import { useWorkbenchValue } from './use-workbench-value';

export function WorkspaceRuntimeProvider({ children }: { children: ReactNode }) {
  const workbench = useWorkbenchValue();
  return (
    <WorkbenchContext.Provider value={workbench}>
      <BundleLinkProvider workbench={workbench}>
        <RemoteConnectLinkProvider workbench={workbench}>{children}</RemoteConnectLinkProvider>
      </BundleLinkProvider>
    </WorkbenchContext.Provider>
  );
}
