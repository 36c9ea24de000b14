import { describe, expect, it } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
import { sectionNeedsWorkspace, settingsSectionIds } from '../settings-sections';
import { nextSettingsErrorToast, type ErrorToastMemory } from './settings-error-toast';
import { canRevealWorkspace, settingsRecoveryAction, settingsWorkspaceName } from './settings-header-model';

describe('the error-toast rule', () => {
  it('shows a message once until it changes or clears', () => {
    const memory: ErrorToastMemory = { lastKey: null };
    const shown = (message: string | null, prefix = '授权文件夹') => nextSettingsErrorToast(memory, message, prefix)?.description ?? null;
    expect([
      shown('boom'),
      shown('boom'),
      shown(' boom '),
      shown('other'),
      shown(null),
      shown('other'),
      shown('other', '沙盒探测'),
      shown('  '),
    ]).toEqual(['boom', null, null, 'other', null, 'other', 'other', null]);
  });

  it('titles the toast with the prefix', () => {
    expect(nextSettingsErrorToast({ lastKey: null }, 'x', '工作区配置')).toEqual({ title: '工作区配置', description: 'x' });
  });
});

const local = { id: 'l', name: 'proj', path: '/w/proj', workspaceType: 'local' } as WorkspaceInfo;
const remote = { id: 'r', name: 'far', path: '', workspaceType: 'remote', baseUrl: 'http://h' } as WorkspaceInfo;

describe('the header', () => {
  it.each<[string, WorkspaceInfo | null, string, boolean, string | null]>([
    ['a remote workspace in error offers a retry', remote, '不可用', false, '重试远程连接'],
    ['a connected remote offers nothing', remote, '已连接', true, null],
    ['an unavailable local engine that can reload offers a restart', local, '不可用', true, '重新启动本地运行时'],
    ['a local workspace that cannot reload offers nothing', local, '不可用', false, null],
    ['no workspace, no action', null, '不可用', true, null],
  ])('%s', (_name, workspace, label, canReload, want) => {
    expect(settingsRecoveryAction(workspace, label, canReload)?.label ?? null).toBe(want);
  });

  it.each<[Partial<WorkspaceInfo> | null, string]>([
    [{ displayName: ' Mine ', name: 'n' }, 'Mine'],
    [{ tarnwellWorkspaceName: 'T', name: 'n' }, 'T'],
    [{ name: ' ', path: '/p' }, '/p'],
    [{}, '工作区'],
    [null, '工作区'],
  ])('names %j %j', (workspace, want) => {
    expect(settingsWorkspaceName(workspace as WorkspaceInfo | null)).toBe(want);
  });

  it('reveals only a local folder in the desktop', () => {
    expect([canRevealWorkspace(local, true), canRevealWorkspace(local, false), canRevealWorkspace(remote, true), canRevealWorkspace({ ...local, path: ' ' }, true)]).toEqual([true, false, false, false]);
  });
});

it('only general, advanced (the engine source) and recovery work without a workspace', () => {
  expect(settingsSectionIds.filter((id) => !sectionNeedsWorkspace(id)).sort()).toEqual(['advanced', 'general', 'recovery']);
});
