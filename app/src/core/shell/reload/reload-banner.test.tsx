import { act, render, screen, waitFor } from '@testing-library/react';
import { Toaster } from 'sonner';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appActions } from '@/core/store/app-actions';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { reloadNoticeText } from '@/workspace/reload-notice';
import { ReloadBanner } from './reload-banner';

const policy = { mode: 'auto', canReload: true, canAutoReload: true } as const;
const workbench = (reloadBusy: boolean) =>
  ({ interruptionBusy: false, reloadBusy, reloadExecutionPolicy: policy, abortWorkspaceSession: vi.fn(), reloadWorkspaceEngine: vi.fn() }) as unknown as Workbench;

const view = (reloadBusy: boolean) => (
  <WorkbenchContext.Provider value={workbench(reloadBusy)}>
    <Toaster />
    <ReloadBanner />
  </WorkbenchContext.Provider>
);

afterEach(() => appActions.clearReloadRequired());

describe('ReloadBanner', () => {
  it('offers its buttons before the reload, and none while the reload runs', async () => {
    const title = reloadNoticeText({ type: 'mcp', name: 'echo', action: 'added' }, ['mcp']);
    const { rerender } = render(view(false));
    act(() => appActions.markReloadRequired('mcp', { type: 'mcp', name: 'echo', action: 'added' }));
    await screen.findByText(title);
    expect(screen.getByRole('button', { name: '重新加载' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '忽略' })).toBeInTheDocument();
    rerender(view(true));
    await screen.findByText('正在应用最新配置...');
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '重新加载' })).toBeNull();
    expect(screen.queryByRole('button', { name: '忽略' })).toBeNull();
    act(() => appActions.clearReloadRequired());
    await waitFor(() => expect(screen.queryByText(title)).toBeNull());
  });
});
