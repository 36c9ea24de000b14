import { useSelector } from '@tanstack/react-store';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { runningSessionId } from '@/workspace/run-state';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { appActions } from '../../store/app-actions';
import { appStore } from '../../store/app-store';
import { describeReloadBanner, describeReloadConfirm } from './describe-reload-banner';

export const RELOAD_TOAST_ID = 'workspace-reload-required';

/** Keeps the one reload notice in step with the store; draws nothing itself. */
export function ReloadBanner() {
  const reload = useSelector(appStore, (s) => s.reload);
  const activeRun = useSelector(appStore, runningSessionId);
  const { interruptionBusy, reloadBusy, reloadExecutionPolicy, abortWorkspaceSession, reloadWorkspaceEngine } = useWorkbench();

  // Stopping a run is never the banner's first click: it asks before.
  const [confirming, setConfirming] = useState(false);
  const runActive = activeRun !== null;
  useEffect(() => {
    if (!runActive || !reload.pending) setConfirming(false);
  }, [runActive, reload.pending]);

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
        // The notice shown before under the same id keeps its buttons unless they are taken away.
        action: undefined,
        cancel: undefined,
      });
      return;
    }
    if (confirming && activeRun !== null) {
      const ask = describeReloadConfirm(reload);
      toast(ask.title, {
        id: RELOAD_TOAST_ID,
        description: ask.description ?? undefined,
        duration: Number.POSITIVE_INFINITY,
        dismissible: false,
        action: {
          label: ask.actionLabel,
          onClick: () => {
            setConfirming(false);
            appActions.requestReloadApply();
            void abortWorkspaceSession(activeRun);
          },
        },
        cancel: (
          <button type="button" data-button="" data-cancel="" onClick={() => setConfirming(false)}>
            {ask.dismissLabel}
          </button>
        ),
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
            onClick: (event) => {
              if (activeRun !== null) {
                event.preventDefault();
                setConfirming(true);
              } else void reloadWorkspaceEngine();
            },
          }
        : undefined,
      cancel: { label: texts.dismissLabel, onClick: () => appActions.clearReloadRequired() },
    });
  }, [reload, activeRun, confirming, interruptionBusy, reloadBusy, reloadExecutionPolicy, abortWorkspaceSession, reloadWorkspaceEngine]);

  useEffect(() => () => void toast.dismiss(RELOAD_TOAST_ID), []);
  return null;
}
