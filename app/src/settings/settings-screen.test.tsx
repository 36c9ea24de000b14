import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createMemoryHistory, createRootRoute, createRoute, createRouter, RouterProvider } from '@tanstack/react-router';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';

import { createAppRouter } from '@/core/routes/router';
import { TooltipProvider } from '@/ui/tooltip';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { DesktopResetCard } from './recovery/desktop-reset-card';
import { SettingsScreen } from './settings-screen';

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() }) }));

const noWorkspace = {
  isDesktop: true,
  workspaces: [],
  selectedWorkspace: null,
  workspaceConfig: null,
  workspaceConnectionStateById: {},
  canReloadWorkspaceEngine: false,
  reloadBusy: false,
  workspaceBusy: false,
  engineInfo: null,
  serverInfo: null,
  refreshWorkbench: async () => undefined,
  rereadWorkspaceAutoReload: () => undefined,
} as unknown as Workbench;

function renderAt(path: string, workbench: Workbench = noWorkspace, body = (section: string) => <SettingsScreen section={section} />) {
  const rootRoute = createRootRoute();
  const sectionRoute = createRoute({
    getParentRoute: () => rootRoute,
    path: '/settings/$section',
    component: function Section() {
      return body(sectionRoute.useParams().section);
    },
  });
  const router = createRouter({ routeTree: rootRoute.addChildren([sectionRoute]), history: createMemoryHistory({ initialEntries: [path] }) });
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <WorkbenchContext.Provider value={workbench}>
        <TooltipProvider>
          <RouterProvider router={router} />
        </TooltipProvider>
      </WorkbenchContext.Provider>
    </QueryClientProvider>,
  );
}

describe('the settings routes', () => {
  const routerAt = (path: string) => {
    window.history.replaceState(null, '', path);
    const platform = { platform: 'web' as const, openLink: vi.fn(), restart: vi.fn(), notify: vi.fn(), fetch: vi.fn() };
    return createAppRouter({ queryClient: new QueryClient(), platform, runtime: { isDesktop: false } });
  };

  it.each([
    ['/settings', '/settings/general', 'general'],
    ['/settings/', '/settings/general', 'general'],
    ['/settings/whatever', '/settings/whatever', 'general'],
    ['/settings/MCP', '/settings/MCP', 'extensions'],
    ['/settings/recovery', '/settings/recovery', 'recovery'],
  ])('%s lands on %s showing %s', async (path, pathname, section) => {
    const router = routerAt(path);
    await router.load();
    expect(router.state.location.pathname).toBe(pathname);
    const leaf = router.state.matches.at(-1)!;
    expect(leaf.routeId).toBe('/settings/$section');
    expect(leaf.loaderData).toEqual({ section });
  });
});

describe('SettingsScreen', () => {
  // The sections load as chunks of their own: their modules are loaded
  // before the tests, so that the waits below wait for a render and not for
  // the test runner to compile a section on a busy machine.
  beforeAll(
    () =>
      Promise.all([
        import('./general/general-settings'),
        import('./advanced/advanced-settings'),
        import('./recovery/recovery-settings'),
        import('./extensions/extensions-section'),
        import('./skills/skills-section'),
      ]),
    120_000,
  );

  it('lists the seven sections in two groups, the current one marked', async () => {
    renderAt('/settings/mcp');
    const nav = await screen.findByTestId('settings-nav');
    const links = [...nav.querySelectorAll('a')].map((a) => `${a.textContent}${a.getAttribute('data-active') ? '*' : ''}`);
    expect(links).toEqual(['基础', '自动化', '技能', '扩展*', '消息', '高级', '恢复']);
    expect(nav.textContent).toContain('工作区');
    expect(nav.textContent).toContain('全局');
  });

  it.each([
    ['general', '选择工作区后可管理访问权限和模型配置。'],
    ['recovery', '完整清除 Corvina 和 OpenCode 的桌面状态。'],
    ['advanced', '本地引擎来源'],
    ['skills', '请先选择或连接 workspace。此分区设置绑定到当前活动运行时，而不是本地占位状态。'],
    ['whatever', '选择工作区后可管理访问权限和模型配置。'],
  ])('without a workspace %s shows %j', async (section, text) => {
    renderAt(`/settings/${section}`);
    expect(await screen.findByText(text)).toBeTruthy();
  });
});

describe('a selected workspace whose engine does not run', () => {
  const workspace = { id: 'w1', name: 'proj', path: '/p/proj', workspaceType: 'local' };
  const failed = {
    ...noWorkspace,
    workspaces: [workspace],
    selectedWorkspace: workspace,
    canReloadWorkspaceEngine: true,
    activatingWorkspaceId: null,
    workspaceConnectionStateById: { w1: { status: 'error', message: '找不到自定义 OpenCode 引擎：/gone/opencode。可在“高级”中改用内置或 PATH。', checkedAt: 1 } },
    reloadWorkspaceEngine: vi.fn(async () => true),
  } as unknown as Workbench;

  it('keeps "高级" with the engine source and the reload in reach', async () => {
    renderAt('/settings/advanced', failed);
    const row = await screen.findByTestId('engine-source-row');
    expect([...row.querySelectorAll('button')].map((b) => [b.textContent, b.disabled])).toEqual([
      ['内置', false],
      ['PATH', false],
      ['自定义', false],
    ]);
    expect(screen.queryByText('需要 Workspace')).toBeNull();
    expect((screen.getByRole('button', { name: '重载引擎' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('a workspace section says the engine is down, why, and leads to "高级"', async () => {
    renderAt('/settings/extensions', failed);
    const notice = await screen.findByTestId('settings-engine-down');
    expect(notice.textContent).toContain('引擎未运行');
    expect(notice.textContent).toContain('找不到自定义 OpenCode 引擎：/gone/opencode。');
    expect(screen.getByRole('link', { name: '更换引擎来源' }).getAttribute('href')).toBe('/settings/advanced');
    fireEvent.click(within(notice).getByRole('button', { name: '重新启动本地运行时' }));
    expect(failed.reloadWorkspaceEngine).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('需要 Workspace')).toBeNull();
  });

  it('while the engine restarts the section says so instead of asking for a workspace', async () => {
    renderAt('/settings/skills', { ...failed, reloadBusy: true } as Workbench);
    expect(await screen.findByTestId('settings-engine-starting')).toBeTruthy();
    expect(screen.getByTestId('settings-reloading').textContent).toContain('正在重载引擎');
    expect(screen.queryByText('需要 Workspace')).toBeNull();
  });
});

describe('the desktop wipe', () => {
  const steps = () => {
    const order: string[] = [];
    return {
      order,
      steps: {
        wipe: async () => void order.push('wipe'),
        clearStorage: () => void order.push('clear'),
        exit: async () => void order.push('exit'),
      },
    };
  };

  it('names what goes, and cancelling changes nothing', async () => {
    const run = steps();
    renderAt('/settings/recovery', noWorkspace, () => <DesktopResetCard steps={run.steps} />);
    fireEvent.click(await screen.findByRole('button', { name: '清空桌面状态' }));
    expect(await screen.findByText('这会删除本机所有 Corvina 和 OpenCode 桌面状态，然后退出 Corvina。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await waitFor(() => expect(screen.queryByText('这会删除本机所有 Corvina 和 OpenCode 桌面状态，然后退出 Corvina。')).toBeNull());
    expect(run.order).toEqual([]);
  });

  it('clears the storage only after the core answered that the wipe succeeded, then exits', async () => {
    const run = steps();
    renderAt('/settings/recovery', noWorkspace, () => <DesktopResetCard steps={run.steps} />);
    fireEvent.click(await screen.findByRole('button', { name: '清空桌面状态' }));
    fireEvent.click(await screen.findByTestId('desktop-reset-confirm'));
    expect(await screen.findByText('已删除桌面状态。Corvina 正在关闭...')).toBeTruthy();
    expect(run.order).toEqual(['wipe', 'clear', 'exit']);
  });

  it('a failed wipe is shown and keeps the storage and the application', async () => {
    const order: string[] = [];
    renderAt('/settings/recovery', noWorkspace, () => (
      <DesktopResetCard
        steps={{
          wipe: async () => {
            throw new Error('Failed to remove /x: busy');
          },
          clearStorage: () => void order.push('clear'),
          exit: async () => void order.push('exit'),
        }}
      />
    ));
    fireEvent.click(await screen.findByRole('button', { name: '清空桌面状态' }));
    fireEvent.click(await screen.findByTestId('desktop-reset-confirm'));
    expect(await screen.findByText('Failed to remove /x: busy')).toBeTruthy();
    expect(order).toEqual([]);
    expect((screen.getByTestId('desktop-reset-confirm') as HTMLButtonElement).disabled).toBe(false);
  });
});
