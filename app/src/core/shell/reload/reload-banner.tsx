import { useSelector } from '@tanstack/react-store';
import { useEffect } from 'react';
import { toast } from 'sonner';

import { runningSessionId } from '@/workspace/run-state';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { appActions } from '../../store/app-actions';
import { appStore } from '../../store/app-store';
import { describeReloadBanner } from './describe-reload-banner';

export const RELOAD_TOAST_ID = 'workspace-reload-required';

/** Keeps the one reload notice in step with the store; draws nothing itself. */
export function ReloadBanner() {
  const reload = useSelector(appStore, (s) => s.reload);
  const activeRun = useSelector(appStore, runningSessionId);
  const { interruptionBusy, reloadBusy, reloadExecutionPolicy, abortWorkspaceSession, reloadWorkspaceEngine } = useWorkbench();

  useEffect(() => {
    if (!reload.pending) {
      toast.dismiss(RELOAD_TOAST_ID);
      return;
    }
    const texts = describeReloadBanner(reload, reloadExecutionPolicy, activeRun !== null);
    if (interruptionBusy || reloadBusy) {
      toast.loading(texts.title, {
        id: RELOAD_TOAST_ID,
        description: interruptionBusy ? '正在停止当前运行...' : '正在应用最新配置...',
        duration: Number.POSITIVE_INFINITY,
        dismissible: false,
      });
      return;
    }
    toast(texts.title, {
      id: RELOAD_TOAST_ID,
      description: texts.description ?? undefined,
      duration: Number.POSITIVE_INFINITY,
      dismissible: true,
      onDismiss: () => appActions.clearReloadRequired(),
      action: texts.canAct
        ? {
            label: texts.actionLabel,
            onClick: () => {
              if (activeRun !== null) {
                appActions.requestReloadApply();
                void abortWorkspaceSession(activeRun);
              } else void reloadWorkspaceEngine();
            },
          }
        : undefined,
      cancel: { label: texts.dismissLabel, onClick: () => appActions.clearReloadRequired() },
    });
  }, [reload, activeRun, interruptionBusy, reloadBusy, reloadExecutionPolicy, abortWorkspaceSession, reloadWorkspaceEngine]);

  useEffect(() => () => void toast.dismiss(RELOAD_TOAST_ID), []);
  return null;
}
