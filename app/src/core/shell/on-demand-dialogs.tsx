// The shell's dialogs, closed when the workbench opens: their code (and what
// only they use: the share panel, the command list, the worker forms) is
// fetched when one is first opened, or once the window is idle after the
// shell is drawn, so the first screen does not parse it and the first
// opening does not wait for it.
import { useSelector } from '@tanstack/react-store';

import { bundleLinkDialog } from '@/clients/bundles/bundle-link-provider';
import { appStore } from '@/core/store/app-store';
import { useIdleAfterFirstFrame } from '@/lib/idle-after-frame';
import { useRemoteConnectLink } from '@/workspace/remote-links/remote-connect-link-provider';
import { RunnableConsentDialog } from '@/workspace/share/runnable-consent';
import { onDemandComponent } from '../routes/deferred-component';
import type { CommandPaletteProps } from './palette/command-palette';
import { useWorkerDialog } from './workers/worker-dialog-store';

const shareDialog = onDemandComponent(() => import('@/workspace/workbench/workspace-share-dialog').then((m) => ({ default: m.WorkspaceShareDialog })));
const workerDialogs = onDemandComponent(() => import('./workers/worker-dialogs').then((m) => ({ default: m.WorkerDialogs })));
const commandPalette = onDemandComponent<CommandPaletteProps>(() => import('./palette/command-palette').then((m) => ({ default: m.CommandPalette })));

/** The workspace's share dialog, and the consent an import asks for (which other screens ask for as well). */
export function WorkspaceShareDialog() {
  const requested = useSelector(appStore, (s) => s.workspaceShareDialogWorkspaceId);
  return (
    <>
      <RunnableConsentDialog />
      <shareDialog.Component shown={requested !== null} />
    </>
  );
}

export function WorkerDialogs() {
  const dialog = useWorkerDialog();
  const link = useRemoteConnectLink();
  return <workerDialogs.Component shown={dialog.kind !== null || link.pendingLink !== null || link.defaults !== null} />;
}

export function CommandPalette(props: CommandPaletteProps) {
  return <commandPalette.Component {...props} shown={props.open} />;
}

const preloads = [shareDialog, workerDialogs, commandPalette, bundleLinkDialog];

/** Fetches the dialogs' code once the window is idle after the shell's first frame. */
export function usePreloadShellDialogs(): void {
  useIdleAfterFirstFrame(() => {
    for (const dialog of preloads) void dialog.preload();
  });
}
