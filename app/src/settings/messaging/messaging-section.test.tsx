import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactElement } from 'react';

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn(), calls: [] as string[] }));
const calls = vi.hoisted(() => ({ upserts: [] as unknown[], overview: 0, bindings: [] as unknown[], sends: [] as unknown[] }));

vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: toasts.error, success: toasts.success }) }));
vi.mock('@/workspace/workbench/workbench-context', () => ({
  useWorkbench: () => ({
    workspaceConfig: { workspace: { id: 'w1', name: 'alpha', path: '/work/alpha' }, baseUrl: 'http://oc', directory: '/work/alpha' },
    serverInfo: { baseUrl: 'http://server' },
  }),
}));
const scope = { baseUrl: 'http://server', workspaceId: 'ws_1', source: 'local' };
vi.mock('@/clients/queries/options', () => ({
  routerStatusQuery: () =>
    queryOptions({
      queryKey: ['desktop', 'tarnwell-router', 'test'],
      queryFn: async () => {
        calls.overview += 1;
        return {
          scope,
          workspaceServerConfig: {},
          messagingEnabled: true,
          health: null,
          healthError: 'Request failed (500)',
          bindings: [{ channel: 'feishu', peerId: 'ou_peer', identityId: 'feishu-1', directory: '/work/alpha', updatedAt: 0 }],
          bindingsError: null,
          channels: { feishu: { items: [{ id: 'feishu-1', enabled: true, running: true, appId: 'cli_a' }], error: null }, dingtalk: { items: [], error: null }, wechat: { items: [], error: null } },
        };
      },
    }),
}));
vi.mock('@/clients/server/scope-actions', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/clients/server/scope-actions')>()),
  scopeUpsertFeishuIdentity: async (_scope: unknown, identity: unknown) => {
    calls.upserts.push(identity);
    return { ok: true };
  },
  scopeSetRouterBinding: async (_scope: unknown, binding: unknown) => {
    calls.bindings.push(binding);
    return { ok: true };
  },
  scopeSendRouterMessage: async (_scope: unknown, message: unknown) => {
    calls.sends.push(message);
    return { sent: 1, attempted: 1 };
  },
}));

import { codeWordsIn } from '@/test/interface-words';
import MessagingSettings from './messaging-section';

describe('the messaging settings', () => {
  beforeEach(() => {
    toasts.error.mockClear();
    calls.upserts = [];
    calls.bindings = [];
    calls.sends = [];
    calls.overview = 0;
  });

  it('reads in the interface\'s language: no code words, no code quotes', async () => {
    const { container } = render(
      <QueryClientProvider client={new QueryClient()}>
        <MessagingSettings />
      </QueryClientProvider>,
    );
    await screen.findByText('feishu-1');
    expect(screen.getByText('联系人绑定')).toBeInTheDocument();
    expect(codeWordsIn(container, ['feishu · ou_peer', 'feishu-1', 'cli_a', '/work/alpha', 'http://server', 'ws_1', 'local'])).toEqual([]);
  });

  it('shows identities and bindings when the router health fails, with one toast across refetches', async () => {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <MessagingSettings />
      </QueryClientProvider>,
    );
    expect(await screen.findByText('feishu-1')).toBeInTheDocument();
    expect(screen.getByText('feishu · ou_peer')).toBeInTheDocument();
    expect(screen.getByText('路由不可用')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '刷新消息状态' }));
    await waitFor(() => expect(calls.overview).toBe(2));
    const health = toasts.error.mock.calls.filter(([text]) => String(text) === '消息概览');
    expect(health).toHaveLength(1);
    const [, options] = health[0] as unknown as [string, { description: ReactElement<{ children: string }>; duration: number }];
    expect(options.duration).toBe(8000);
    expect(options.description.props.children).toBe('Request failed (500)');
  });

  it('saves a new App ID for the existing identity without sending a secret', async () => {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <MessagingSettings />
      </QueryClientProvider>,
    );
    const appId = await screen.findByPlaceholderText('cli_xxx');
    const save = screen.getByRole('button', { name: '保存飞书' });
    expect(save).toBeDisabled();
    fireEvent.change(appId, { target: { value: 'cli_new' } });
    expect(save).toBeEnabled();
    fireEvent.click(save);
    await waitFor(() => expect(calls.upserts).toHaveLength(1));
    expect(JSON.parse(JSON.stringify(calls.upserts[0]))).toEqual({ id: 'feishu-1', appId: 'cli_new', enabled: true });
    await waitFor(() => expect(appId).toHaveValue(''));
  });

  // The binding and the test message share the identity, peer and folder
  // fields; what is typed in one card reaches that card's request only, with
  // blanks left out and the card's own fields kept.
  it.each([
    ['binding', 'messaging-bindings', '保存绑定', () => calls.bindings, { channel: 'feishu', peerId: 'ou_2', directory: '/work/beta' }],
    ['test message', 'messaging-test-send', '发送测试', () => calls.sends, { channel: 'feishu', peerId: 'ou_2', directory: '/work/beta', text: 'hello', autoBind: true }],
  ])('a %s sends the peer fields typed in its own card', async (_name, testId, button, sent, expected) => {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <MessagingSettings />
      </QueryClientProvider>,
    );
    const card = within(await screen.findByTestId(testId));
    fireEvent.change(card.getByLabelText('联系人 ID'), { target: { value: ' ou_2 ' } });
    fireEvent.change(card.getByLabelText('目录'), { target: { value: '/work/beta' } });
    fireEvent.change(card.getByLabelText('身份 ID'), { target: { value: '  ' } });
    const message = card.queryByLabelText('消息');
    if (message) fireEvent.change(message, { target: { value: 'hello' } });
    fireEvent.click(card.getByRole('button', { name: button }));
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(JSON.parse(JSON.stringify(sent()[0]))).toEqual(expected);
    expect([...calls.bindings, ...calls.sends]).toHaveLength(1);
  });
});
