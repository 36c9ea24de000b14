import { describe, expect, it } from 'vitest';

import { initialReloadState } from '../../store/app-store';
import { describeReloadBanner } from './describe-reload-banner';

const pending = { ...initialReloadState, pending: true, reasons: ['skills' as const] };
const policy = (canReload: boolean, canAutoReload = false) => ({ mode: 'manual' as const, canReload, canAutoReload });

describe('describeReloadBanner', () => {
  it.each([
    ['a run without automatic reload', pending, policy(true), true, '请先停止运行中的任务，再重新加载引擎。', '停止并重载', true],
    ['a run with automatic reload', pending, policy(true, true), true, '当前任务结束后会自动重新加载引擎。', '停止并重载', true],
    ['a run after the user asked', { ...pending, applyRequestedAt: 5 }, policy(false), true, '当前任务结束后会自动重新加载引擎。', '停止并重载', true],
    ['no run, reloadable', pending, policy(true), false, null, '重新加载', true],
    ['no run, not reloadable', pending, policy(false), false, '当前工作区的引擎暂时无法重新加载。', '重新加载', false],
  ])('%s', (_name, reload, p, run, description, actionLabel, canAct) => {
    expect(describeReloadBanner(reload, p, run)).toEqual({
      title: '技能已变更，如未立即显示请重新加载引擎。',
      description,
      actionLabel,
      canAct,
      dismissLabel: '忽略',
    });
  });
});
