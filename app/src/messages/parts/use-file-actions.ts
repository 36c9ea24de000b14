import { useCallback, useContext, useMemo } from 'react';
import { toast } from 'sonner';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { announceSaved } from '@/core/bridge/downloads';
import { PlatformContext } from '@/core/bridge/platform-context';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { errorMessageText } from '@/lib/redact';
import { isWebUrl } from './attachments';
import { DESKTOP_ONLY_MESSAGE, revealMessageFile, saveUrlAs } from './local-file-actions';
import { workspaceRootOf } from './local-paths';

export interface FileActions {
  root: string | null;
  revealLocal(path: string): Promise<void>;
  save(url: string, name: string, kind: 'image' | 'file'): Promise<void>;
  openLink(url: string): void;
}

/** File and image actions of a message, reporting every outcome as a toast. */
export function useFileActions(workspaceConfig: WorkspaceConnection | null | undefined): FileActions {
  const platform = useContext(PlatformContext);
  const root = workspaceRootOf(workspaceConfig);

  const revealLocal = useCallback(
    async (path: string) => {
      if (!isDesktopRuntime()) {
        toast.error(DESKTOP_ONLY_MESSAGE);
        return;
      }
      try {
        await revealMessageFile(path, root);
      } catch (error) {
        toast.error(errorMessageText(error) || '打开文件失败。');
      }
    },
    [root],
  );

  const save = useCallback(
    async (url: string, name: string, kind: 'image' | 'file') => {
      // Host HTTP only for the web; local asset, data and blob URLs load in the page.
      const fetcher = platform && isWebUrl(url) ? platform.fetch : (target: string) => globalThis.fetch(target);
      try {
        announceSaved(kind === 'image' ? `已保存 ${name}。` : `已下载 ${name}。`, await saveUrlAs(fetcher, url, name));
      } catch (error) {
        toast.error(errorMessageText(error));
      }
    },
    [platform],
  );

  const openLink = useCallback(
    (url: string) => {
      if (platform) void platform.openLink(url);
      else window.open(url, '_blank', 'noopener,noreferrer');
    },
    [platform],
  );

  return useMemo(() => ({ root, revealLocal, save, openLink }), [root, revealLocal, save, openLink]);
}
