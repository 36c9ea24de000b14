import type { ReloadState } from '../../store/app-store';
import { reloadNoticeText } from '@/workspace/reload-notice';
import type { ReloadExecutionPolicy } from '@/workspace/workbench/workbench-types';

export interface ReloadBannerTexts {
  title: string;
  description: string | null;
  actionLabel: string;
  canAct: boolean;
  dismissLabel: string;
}

export function describeReloadBanner(reload: ReloadState, policy: ReloadExecutionPolicy, runActive: boolean): ReloadBannerTexts {
  const title = reloadNoticeText(reload.trigger, reload.reasons);
  if (runActive) {
    const follows = policy.canAutoReload || reload.applyRequestedAt !== null;
    return {
      title,
      description: follows ? '当前任务结束后会自动重新加载引擎。' : '请先停止运行中的任务，再重新加载引擎。',
      actionLabel: '停止并重载',
      canAct: true,
      dismissLabel: '忽略',
    };
  }
  return {
    title,
    description: policy.canReload ? null : '当前工作区的引擎暂时无法重新加载。',
    actionLabel: '重新加载',
    canAct: policy.canReload,
    dismissLabel: '忽略',
  };
}

/** The banner while the user confirms stopping a run for the reload. */
export function describeReloadConfirm(reload: ReloadState): ReloadBannerTexts {
  return {
    title: reloadNoticeText(reload.trigger, reload.reasons),
    description: '有任务正在运行。停止当前任务并重新加载引擎？',
    actionLabel: '确认停止并重载',
    canAct: true,
    dismissLabel: '取消',
  };
}
