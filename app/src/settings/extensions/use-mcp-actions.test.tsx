import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { serverMcpQueryKey } from '@/clients/queries/keys';
import type { McpEntries } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { useMcpActions } from './use-mcp-actions';

const m = vi.hoisted(() => ({
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn() },
  disconnect: vi.fn(async () => true),
  writes: vi.fn(),
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/clients/prompts/mcp', async (original) => ({
  ...(await original<object>()),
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

let queries = new QueryClient();
const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queries}>{children}</QueryClientProvider>;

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

// Under automatic reload the engine answers with the entry from before the
// save until it is back; the list (and the editor opened from it) shows
// the saved entry at once.
describe('saving a server', () => {
  const connection = { workspace: { id: 'a', path: '/w/a', workspaceType: 'local' }, baseUrl: 'http://oc', directory: '/w/a', auth: null } as WorkspaceConnection;
  it.each([
    ['an edited server', 'echo', { type: 'local', command: ['node', 'echo2.mjs'], timeout: 9000 }],
    ['a new server', 'docs', { type: 'remote', url: 'http://docs' }],
  ])('%s is listed as saved', async (_, name, stored) => {
    queries = new QueryClient();
    const before: McpEntries = { scope: null, workspace: [{ name: 'echo', source: 'config.project', config: { type: 'local', command: ['node', 'echo.mjs'] }, stored: { type: 'local', command: ['node', 'echo.mjs'] } }], global: [] };
    queries.setQueryData(serverMcpQueryKey(connection, null), before);
    m.writes.mockResolvedValueOnce({ connectError: null, entry: stored });
    const { result } = renderHook(() => useMcpActions(), { wrapper });
    await act(async () => {
      await result.current.save({ name, ...stored } as never, `save:${name}`, 'updated', `已保存 MCP ${name}。`);
    });
    const list = queries.getQueryData<McpEntries>(serverMcpQueryKey(connection, null))!;
    expect(list.workspace.find((entry) => entry.name === name)).toMatchObject({ stored, config: stored });
    expect(list.workspace.map((entry) => entry.name)).toEqual(name === 'echo' ? ['echo'] : ['echo', name]);
    expect(m.toast.success.mock.calls).toEqual([[`已保存 MCP ${name}。`]]);
  });
});
