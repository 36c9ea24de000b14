import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { connectNotice } from './mcp-connect-notice';
import { useMcpConnectNotices } from './use-mcp-connect-notices';

const m = vi.hoisted(() => ({
  // The status the engine at each address reports.
  engines: new Map<string, unknown>(),
  asked: [] as string[],
  toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() },
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/clients/queries/options', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  mcpStatusQuery: (connection: WorkspaceConnection) =>
    queryOptions({
      queryKey: ['desktop', 'mcp-status', connection.baseUrl],
      queryFn: async () => {
        m.asked.push(connection.baseUrl);
        return m.engines.get(connection.baseUrl) ?? {};
      },
    }),
}));

const at = (baseUrl: string) => ({ workspace: { id: 'w', workspaceType: 'local', path: '/w' }, baseUrl, directory: '/w', auth: null }) as WorkspaceConnection;
const shown = () => Object.entries(m.toast).flatMap(([kind, fn]) => fn.mock.calls.map((call) => [kind, call[0]]));

beforeEach(() => {
  m.engines.clear();
  m.asked.length = 0;
  for (const fn of Object.values(m.toast)) fn.mockClear();
  appActions.clearReloadRequired();
});
afterEach(() => appActions.clearReloadRequired());

describe("what is said about a server's connection", () => {
  it.each([
    [{ status: 'connected' }, ['success', '已连接 Docs。']],
    [{ status: 'failed', error: 'fetch failed' }, ['error', 'Docs 未能连接：fetch failed']],
    [{ status: 'failed' }, ['error', 'Docs 未能连接。']],
    [{ status: 'needs_auth' }, ['warning', 'Docs 需要认证后才能连接。']],
    [{ status: 'needs_client_registration', error: 'no client id' }, ['warning', 'Docs 需要先注册客户端才能连接：no client id']],
    [{ status: 'disabled' }, ['info', 'Docs 已禁用，没有连接。']],
    [{ status: 'weird' }, ['warning', 'Docs 没有连接（状态：weird）。']],
  ])('%j', (status, [kind, text]) => {
    expect(connectNotice('Docs', status)).toEqual({ kind, text });
  });

  it('says nothing while the engine reports nothing for it', () => {
    expect(connectNotice('Docs', undefined)).toBeNull();
  });
});

describe('a server added while the save reloads the engine', () => {
  function mount() {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return renderHook(({ connection, busy }: { connection: WorkspaceConnection; busy: boolean }) => useMcpConnectNotices(connection, busy), {
      wrapper,
      initialProps: { connection: at('http://old'), busy: false },
    });
  }

  it('is told only from what the reloaded engine reports, never "已连接" for a server that failed', async () => {
    // The old engine would have called a server of that name connected (a global entry).
    m.engines.set('http://old', { docs: { status: 'connected' } });
    m.engines.set('http://new', { docs: { status: 'failed', error: 'fetch failed' } });
    const view = mount();
    act(() => {
      view.result.current.awaitReload('docs', 'Docs');
      appActions.markReloadRequired('mcp', { type: 'mcp', name: 'docs', action: 'added' });
    });
    view.rerender({ connection: at('http://old'), busy: true });
    // The reload has cleared its mark but is still reading the new engine's address.
    act(() => appActions.clearReloadRequired());
    expect(m.asked).toEqual([]);
    view.rerender({ connection: at('http://new'), busy: false });
    await waitFor(() => expect(shown()).toEqual([['error', 'Docs 未能连接：fetch failed']]));
    expect(m.asked).toEqual(['http://new']);
  });

  it('says it connected once the reloaded engine reports so, and tells it once', async () => {
    m.engines.set('http://new', { docs: { status: 'connected' } });
    const view = mount();
    act(() => {
      view.result.current.awaitReload('docs', 'Docs');
      appActions.markReloadRequired('mcp', { type: 'mcp', name: 'docs', action: 'added' });
    });
    view.rerender({ connection: at('http://old'), busy: true });
    act(() => appActions.clearReloadRequired());
    view.rerender({ connection: at('http://new'), busy: false });
    await waitFor(() => expect(shown()).toEqual([['success', '已连接 Docs。']]));
    view.rerender({ connection: at('http://newer'), busy: false });
    await act(async () => {});
    expect(shown()).toHaveLength(1);
  });
});
