import { useSelector } from '@tanstack/react-store';
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { WorkspaceSharePanel } from '@/workspace/share/workspace-share-panel';
import { useWorkbench } from './workbench-context';

// The dialog is where this interface offers sharing at all, so it shows the
// panel's full rows: archives, artifacts and the shared inbox as well.
export function WorkspaceShareDialog() {
  const requested = useSelector(appStore, (s) => s.workspaceShareDialogWorkspaceId);
  const workbench = useWorkbench();
  // Selecting the workspace clears the store's request: the dialog keeps its target.
  const [target, setTarget] = useState<string | null>(null);
  useEffect(() => {
    if (requested) setTarget(requested);
  }, [requested]);
  const [selecting, setSelecting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const workspace = workbench.workspaces.find((w) => w.id === target) ?? null;
  const name = workspace?.displayName?.trim() || workspace?.name?.trim() || '工作区';
  const ready = Boolean(target && workbench.selectedWorkspace?.id === target && workbench.workspaceConfig);
  const selectRef = useRef(workbench.selectWorkspace);
  // Whether opening the dialog switched the open workspace, and whether its panel was shown.
  const switched = useRef(false);
  const wasReady = useRef(false);
  selectRef.current = workbench.selectWorkspace;

  const activate = () => {
    if (!target) return;
    if (!workspace) {
      setError('该工作区已不可用。');
      return;
    }
    if (workbench.selectedWorkspace?.id === target) return;
    switched.current = true;
    requestAnimationFrame(() => {
      setSelecting(true);
      setError(null);
      selectRef
        .current(target, { navigate: false })
        .then((ok) => !ok && setError('激活工作区共享面板失败。'))
        .catch((caught: unknown) => setError((caught instanceof Error && caught.message) || '切换工作区失败。'))
        .finally(() => setSelecting(false));
    });
  };
  // Activates once per target.
  useEffect(activate, [target]);

  const close = () => {
    const opened = target;
    const arrive = switched.current && opened !== null && appStore.state.selectedWorkspaceId === opened;
    switched.current = false;
    wasReady.current = false;
    setTarget(null);
    setError(null);
    appActions.closeWorkspaceShareDialog();
    // The dialog switched the workspace without leaving the page: closing it
    // opens that workspace's last session (or its new-session page), not the
    // previous workspace's session waiting for its engine.
    if (arrive) void selectRef.current(opened).catch(() => undefined);
  };
  // Another workspace opened from inside the dialog (an imported archive):
  // the dialog's workspace is no longer the open one, so it closes.
  useEffect(() => {
    if (ready) {
      wasReady.current = true;
      return;
    }
    // The selection the application made (not the derived one, which falls
    // back to the list's first workspace while the engine's state is read).
    const selected = appStore.state.selectedWorkspaceId;
    if (wasReady.current && !selecting && workbench.workspaceBusyLabel === null && selected && selected !== target && workbench.workspaces.some((w) => w.id === selected)) {
      switched.current = false;
      close();
    }
  });
  return (
    <Dialog open={target !== null} onOpenChange={(open) => !open && close()}>
      {target !== null ? (
        // The dialog is as tall as the window allows and scrolls inside:
        // its head (title and the one close button) stays in view.
        <DialogContent data-testid="workspace-share-dialog" showClose={false} className="flex max-h-[calc(100vh-2rem)] max-w-xl flex-col p-0">
          <div className="flex shrink-0 items-center gap-2 border-b border-border px-5 py-3">
            <DialogTitle className="text-base font-semibold">共享工作区</DialogTitle>
            <span className="rounded border px-1 text-xs">{workspace?.workspaceType === 'remote' ? '远程' : '本地'}</span>
            <Button size="icon-sm" variant="ghost" className="ml-auto" aria-label="关闭工作区共享" onClick={close}>
              <X className="size-4" aria-hidden />
            </Button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-5 pb-5 pt-3" data-testid="workspace-share-scroll">
            <DialogDescription className="text-sm text-muted-foreground">
              {ready ? `${name} · 已可进行远程访问、Bundle 发布和导出操作。` : `${name} · 正在准备当前工作区的共享界面。`}
            </DialogDescription>
            {ready && workbench.workspaceConfig ? (
              // While the engine reloads the panel stays in sight, marked,
              // and takes no action: the old engine no longer answers.
              <div inert={workbench.reloadBusy || undefined} aria-busy={workbench.reloadBusy || undefined} className={workbench.reloadBusy ? 'opacity-60' : undefined}>
                {workbench.reloadBusy ? (
                  <p className="mt-2 text-xs text-muted-foreground" role="status" data-testid="share-reloading">
                    正在重载引擎，完成后即可继续操作。
                  </p>
                ) : null}
                <WorkspaceSharePanel mode="full" connection={workbench.workspaceConfig} serverInfo={workbench.serverInfo} />
              </div>
            ) : (
              <div className="mt-3 text-sm">
                <div className="text-xs text-muted-foreground">工作区共享</div>
                <div>{error ? '无法打开工作区共享' : selecting || workbench.workspaceBusy ? '正在加载共享控制...' : '正在等待工作区'}</div>
                <div className="text-xs text-muted-foreground">{error ?? 'Corvina 正在切换当前工作区，确保共享面板绑定到真实运行时。'}</div>
                {error ? (
                  <Button size="sm" variant="outline" onClick={activate}>
                    重试
                  </Button>
                ) : (
                  <span className="text-xs">同步中</span>
                )}
              </div>
            )}
          </div>
        </DialogContent>
      ) : null}
    </Dialog>
  );
}
