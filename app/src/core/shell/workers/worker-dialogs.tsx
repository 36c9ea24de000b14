import { useRemoteConnectLink } from '@/workspace/remote-links/remote-connect-link-provider';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { ConnectRemoteConfirmDialog } from './connect-remote-confirm-dialog';
import { RemoteWorkerDialog } from './remote-worker-dialog';
import { SandboxDiagnosticsDialog } from './sandbox-diagnostics-dialog';
import { SandboxWorkerDialog } from './sandbox-worker-dialog';
import { closeWorkerDialog, useWorkerDialog } from './worker-dialog-store';

/** The dialogs of remote and sandbox workers and of connect-remote links. */
export function WorkerDialogs() {
  const workbench = useWorkbench();
  const link = useRemoteConnectLink();
  const dialog = useWorkerDialog();
  // Values offered by a link open the remote form, prefilled.
  const remoteOpen = dialog.kind === 'remote' || (link.defaults !== null && link.pendingLink === null);
  const closeRemote = () => {
    link.clearDefaults();
    closeWorkerDialog();
  };
  return (
    <>
      <ConnectRemoteConfirmDialog
        link={link.pendingLink}
        existing={link.pendingExisting}
        connecting={link.connecting}
        onConfirm={() => void link.confirmPendingLink()}
        onEdit={link.editPendingLink}
        onDismiss={link.dismissPendingLink}
      />
      <RemoteWorkerDialog
        open={remoteOpen && link.pendingLink === null}
        editing={dialog.kind === 'remote' ? dialog.editing : null}
        defaults={link.defaults}
        busy={workbench.workspaceBusy}
        onCancel={closeRemote}
        onSubmit={async (input) => {
          if (dialog.kind === 'remote' && dialog.editing) await workbench.updateRemoteWorkspace(dialog.editing.id, input);
          else await workbench.createRemoteWorkspace(input);
          closeRemote();
        }}
      />
      <SandboxWorkerDialog
        open={dialog.kind === 'sandbox'}
        busy={workbench.workspaceBusy}
        progress={workbench.sandboxProgress}
        onCancel={closeWorkerDialog}
        onSubmit={async (folderPath, preset) => (await workbench.createSandboxWorkspace({ folderPath, preset })) !== null}
      />
      <SandboxDiagnosticsDialog
        open={dialog.kind === 'diagnostics'}
        onClose={closeWorkerDialog}
        workspaces={workbench.workspaces}
        cleanup={workbench.cleanupSandboxContainers}
      />
    </>
  );
}
