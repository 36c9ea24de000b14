import { useState } from 'react';
import { toast } from 'sonner';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { DESKTOP_ONLY_MESSAGE } from './local-file-actions';
import { LocalPathConfirmDialog } from './local-path-confirm-dialog';
import { useFileActions } from './use-file-actions';

/** Asks with the full path shown, then reveals; outside the desktop window only an error toast. */
export function useLocalPathConfirm(workspaceConfig: WorkspaceConnection | null | undefined) {
  const { revealLocal } = useFileActions(workspaceConfig);
  const [path, setPath] = useState<string | null>(null);
  const request = (next: string) => {
    if (!isDesktopRuntime()) toast.error(DESKTOP_ONLY_MESSAGE);
    else setPath(next);
  };
  const dialog = <LocalPathConfirmDialog path={path} onConfirm={(target) => void revealLocal(target)} onClose={() => setPath(null)} />;
  return { request, dialog };
}
