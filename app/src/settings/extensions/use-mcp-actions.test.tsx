import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { useMcpActions } from './use-mcp-actions';

const m = vi.hoisted(() => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn() },
  disconnect: vi.fn(async () => true),
  writes: vi.fn(),
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/clients/prompts/mcp', () => ({
  connectMcpServer: vi.fn(),
  disconnectMcpServer: m.disconnect,
  logoutMcpServer: vi.fn(),
  removeMcpServer: m.writes,
  saveMcpServer: m.writes,
}));
vi.mock('../frame/use-settings-workspace', () => ({
  useSettingsWorkspace: () => ({
    workbench: { reloadExecutionPolicy: { canAutoReload: true }, reloadBusy: false },
    connection: { workspace: { id: 'a', path: '/w/a', workspaceType: 'local' }, baseUrl: 'http://oc', directory: '/w/a', auth: null },
    serverInfo: null,
    adminUrl: '',
    token: '',
  }),
}));

afterEach(() => {
  vi.clearAllMocks();
  appActions.clearReloadRequired();
});

const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={new QueryClient()}>{children}</QueryClientProvider>;

describe('disconnecting a server', () => {
  it('writes nothing, asks for no reload and says, once, how long the disconnect lasts', async () => {
    const { result } = renderHook(() => useMcpActions(), { wrapper });
    await act(async () => {
      await result.current.disconnect('echo');
    });
    expect(m.disconnect).toHaveBeenCalledTimes(1);
    expect(m.writes).not.toHaveBeenCalled();
    expect(appStore.state.reload.pending).toBe(false);
    expect(m.toast.success.mock.calls).toEqual([['已断开 echo。', { description: 'echo 会在你重新连接或引擎下次重新加载时再次连接。' }]]);
    expect(m.toast.info).not.toHaveBeenCalled();
  });
});
