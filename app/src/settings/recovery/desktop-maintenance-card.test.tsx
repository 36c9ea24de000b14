import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { composerActions } from '@/core/store/composer-actions';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { DesktopMaintenanceCard } from './desktop-maintenance-card';

const m = vi.hoisted(() => ({ install: vi.fn(), reset: vi.fn() }));
vi.mock('@/clients/native/commands', () => ({ nativeEngineInstall: m.install, nativeResetOpencodeCache: m.reset }));

function renderCard(isDesktop = true, extra: Partial<Workbench> = {}) {
  const refreshWorkbench = vi.fn(async () => {});
  const reloadWorkspaceEngine = vi.fn(async () => true);
  const workbench = { isDesktop, refreshWorkbench, reloadWorkspaceEngine, canReloadWorkspaceEngine: true, reloadBusy: false, selectedWorkspace: { workspaceType: 'local' }, ...extra } as unknown as Workbench;
  render(
    <WorkbenchContext.Provider value={workbench}>
      <DesktopMaintenanceCard />
    </WorkbenchContext.Provider>,
  );
  return { refreshWorkbench, reloadWorkspaceEngine: (extra.reloadWorkspaceEngine ?? reloadWorkspaceEngine) as ReturnType<typeof vi.fn> };
}

const button = (name: string) => screen.getByRole('button', { name });

afterEach(() => {
  m.install.mockReset();
  m.reset.mockReset();
  act(() => composerActions.setActiveRunSessionId(null));
});

describe('DesktopMaintenanceCard', () => {
  it('is absent in the web preview', () => {
    renderCard(false);
    expect(screen.queryByText('桌面维护')).toBeNull();
  });

  // The application ships its own OpenCode: the row never asks the host to
  // install one, it goes back to the built-in copy and restarts a local engine on it.
  it.each([
    ['a local workspace', {}, true, '已切换到内置 OpenCode，引擎已重启。'],
    ['a failed restart', { reloadWorkspaceEngine: vi.fn(async () => false) }, true, '已切换到内置 OpenCode，但引擎未能重启，请查看“高级”中的诊断信息。'],
    ['no reloadable workspace', { canReloadWorkspaceEngine: false }, false, '已切换到内置 OpenCode，下次本地启动时生效。'],
    ['a remote workspace', { selectedWorkspace: { workspaceType: 'remote' } }, false, '已切换到内置 OpenCode，下次本地启动时生效。'],
  ] as const)('restores the built-in OpenCode with %s', async (_name, extra, restarts, status) => {
    act(() => appActions.setEngineSource('custom'));
    const { reloadWorkspaceEngine } = renderCard(true, extra as Partial<Workbench>);
    expect(screen.queryByRole('button', { name: '安装 OpenCode' })).toBeNull();
    fireEvent.click(button('恢复内置 OpenCode'));
    await waitFor(() => expect(screen.getByTestId('install-status').textContent).toBe(status));
    expect(appStore.state.engineSource).toBe('sidecar');
    expect(reloadWorkspaceEngine).toHaveBeenCalledTimes(restarts ? 1 : 0);
    expect(m.install).not.toHaveBeenCalled();
  });

  it('holds the restore off while the engine reloads', () => {
    renderCard(true, { reloadBusy: true });
    expect((button('恢复内置 OpenCode') as HTMLButtonElement).disabled).toBe(true);
  });

  // Each row: its action's status and output under it, then a refreshed workbench; a failed call shows its text.
  it.each([
    ['修复 OpenCode 缓存', 'reset', { removed: [], missing: [], errors: [] }, 'cache-repair-status', '未找到 OpenCode 缓存项。', '缓存修复摘要', '{\n  "removed": [],\n  "missing": [],\n  "errors": []\n}'],
  ] as const)('%s', async (name, command, answer, statusId, status, outputTitle, output) => {
    const { refreshWorkbench } = renderCard();
    m[command].mockResolvedValueOnce(answer).mockRejectedValueOnce(new Error('bridge gone'));
    fireEvent.click(button(name));
    await waitFor(() => expect(screen.getByTestId(statusId).textContent).toBe(status));
    expect(screen.getByText(outputTitle).nextElementSibling?.textContent).toBe(output);
    expect(refreshWorkbench).toHaveBeenCalledTimes(1);
    await waitFor(() => expect((button(name) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(button(name));
    await waitFor(() => expect(screen.getByTestId(statusId).textContent).toBe('bridge gone'));
    expect(refreshWorkbench).toHaveBeenCalledTimes(1);
  });

  it('holds the restore off while a run is active, not the cache repair', () => {
    act(() => composerActions.setActiveRunSessionId('ses_1'));
    renderCard();
    expect((button('恢复内置 OpenCode') as HTMLButtonElement).disabled).toBe(true);
    expect((button('修复 OpenCode 缓存') as HTMLButtonElement).disabled).toBe(false);
  });

  it('holds a row off while its action runs', async () => {
    let finish: (value: unknown) => void = () => {};
    m.reset.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
    renderCard();
    fireEvent.click(button('修复 OpenCode 缓存'));
    await waitFor(() => expect((button('修复 OpenCode 缓存') as HTMLButtonElement).disabled).toBe(true));
    await act(async () => finish({ removed: ['/c/a'], missing: [], errors: [] }));
    await waitFor(() => expect((button('修复 OpenCode 缓存') as HTMLButtonElement).disabled).toBe(false));
    expect(screen.getByTestId('cache-repair-status').textContent).toBe('已删除 1 个缓存路径，并跳过 0 个缺失路径。');
  });
});
