import { useSelector } from '@tanstack/react-store';

import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { workspaceDisplayName } from '@/workspace/workspace-names';
import { useWorkbench } from './workbench-context';

export function WorkspaceShareDialog() {
  const workspaceId = useSelector(appStore, (s) => s.workspaceShareDialogWorkspaceId);
  const { workspaces } = useWorkbench();
  const workspace = workspaces.find((w) => w.id === workspaceId) ?? null;
  return (
    <Dialog open={workspaceId !== null} onOpenChange={(open) => !open && appActions.closeWorkspaceShareDialog()}>
      {workspaceId !== null ? (
        <DialogContent>
          <DialogTitle className="text-base font-semibold">共享工作区</DialogTitle>
          <DialogDescription className="mt-2 text-sm text-muted-foreground">{workspaceDisplayName(workspace)}</DialogDescription>
        </DialogContent>
      ) : null}
    </Dialog>
  );
}
