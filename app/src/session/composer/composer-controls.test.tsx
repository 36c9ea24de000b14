import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { appActions, appStore } from '@/core/store';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { rememberSessionAgent, resetAgentMemoryCache } from '@/lib/agent-memory';
import { TooltipProvider } from '@/ui/tooltip';
import { SessionComposer } from './session-composer';

vi.mock('@tanstack/react-router', () => ({ useNavigate: () => vi.fn() }));
vi.mock('sonner', () => ({ toast: { error: vi.fn(), warning: vi.fn() } }));
vi.mock('@/workspace/workbench/workbench-context', () => ({
  useWorkbench: () => ({
    workspaceConfig: { workspace: { id: 'ws1' }, baseUrl: 'http://127.0.0.1:1', directory: '/w', auth: null },
    interruptionBusy: false,
    abortWorkspaceSession: vi.fn(),
    createWorkspaceSession: vi.fn(),
  }),
}));
vi.mock('@/clients/queries/options', async (importOriginal) => {
  const { workspaceFilesQuery } = await importOriginal<typeof import('@/clients/queries/options')>();
  const fixed = (name: string, data: unknown) => () => queryOptions({ queryKey: ['test', name], queryFn: async () => data, staleTime: Infinity });
  const providers = {
    all: [
      { id: 'anthropic', name: 'Anthropic', models: { sonnet: { name: 'Sonnet', variants: { high: {}, max: {} } } } },
      { id: 'fake', name: 'Fake', models: { m1: { name: 'Model One' } } },
    ],
    connected: ['anthropic', 'fake'],
    default: { fake: 'm1' },
  };
  return {
    opencodeConfigQuery: fixed('config', {}),
    providerStateQuery: fixed('providers', providers),
    workspaceCommandsQuery: fixed('commands', []),
    workspaceAgentsQuery: fixed('agents', [{ name: 'build' }, { name: 'plan' }]),
    workspaceFilesQuery,
  };
});

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
});

beforeEach(() => {
  resetAppStoreForTests();
  window.localStorage.clear();
  resetAgentMemoryCache();
});

function renderComposer() {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <TooltipProvider>
        <SessionComposer sessionId="s1" />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

const controls = () => appStore.state.composer.sessionControls.s1;

describe('model, agent and reasoning controls', () => {
  it('uses the provider default, lists models by provider and stores the picked one', async () => {
    renderComposer();
    const button = await screen.findByRole('button', { name: '选择模型' });
    await waitFor(() => expect(button).toHaveTextContent('Model One'));
    expect(screen.queryByRole('combobox', { name: '选择推理档位' })).toBeNull();

    fireEvent.click(button);
    expect(await screen.findByRole('heading', { name: '选择模型' })).toBeInTheDocument();
    expect(screen.getByRole('option', { name: /Model One/ })).toHaveTextContent('当前');
    fireEvent.change(screen.getByPlaceholderText('搜索模型'), { target: { value: 'zzz' } });
    expect(await screen.findByText('没有匹配的模型。')).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText('搜索模型'), { target: { value: 'anthropic' } });
    fireEvent.click(await screen.findByRole('option', { name: /Sonnet/ }));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(controls()).toMatchObject({ modelRef: 'anthropic/sonnet' });
    expect(button).toHaveTextContent('Sonnet');
  });

  it('offers the reasoning levels of the model and stores no level for the default', async () => {
    act(() => {
      appActions.setComposerModelRef('s1', 'anthropic/sonnet');
      appActions.setComposerVariant('s1', 'max');
    });
    renderComposer();
    const select = await screen.findByRole('combobox', { name: '选择推理档位' });
    expect(select).toHaveValue('max');
    expect([...(select as HTMLSelectElement).options].map((option) => option.value)).toEqual(['__default__', 'high', 'max']);
    fireEvent.change(select, { target: { value: '__default__' } });
    expect(controls().variant).toBeNull();
    fireEvent.change(select, { target: { value: 'high' } });
    expect(controls().variant).toBe('high');
  });

  it('drops a stored level the newly picked model does not offer', async () => {
    act(() => {
      appActions.setComposerModelRef('s1', 'anthropic/sonnet');
      appActions.setComposerVariant('s1', 'high');
    });
    renderComposer();
    const button = await screen.findByRole('button', { name: '选择模型' });
    await waitFor(() => expect(button).toBeEnabled());
    fireEvent.click(button);
    fireEvent.click(await screen.findByRole('option', { name: /Model One/ }));
    expect(controls()).toEqual({ agent: null, modelRef: 'fake/m1', variant: null });
  });

  it('falls back from an unknown stored model to the default', async () => {
    act(() => appActions.setComposerModelRef('s1', 'gone/model'));
    renderComposer();
    await waitFor(() => expect(screen.getByRole('button', { name: '选择模型' })).toHaveTextContent('Model One'));
  });

  it('takes the remembered agent when the session has none, and stores a picked one', async () => {
    rememberSessionAgent('ws1', 's1', 'plan');
    renderComposer();
    const select = await screen.findByRole('combobox', { name: '选择 Agent' });
    await waitFor(() => expect(select).toHaveValue('plan'));
    fireEvent.change(select, { target: { value: 'build' } });
    expect(controls().agent).toBe('build');
  });

  it('locks the agent and reasoning level while a run is active', async () => {
    act(() => appActions.setComposerModelRef('s1', 'anthropic/sonnet'));
    renderComposer();
    const agent = await screen.findByRole('combobox', { name: '选择 Agent' });
    await waitFor(() => expect(agent).toBeEnabled());
    act(() => appActions.setSessionStatus('s1', 'busy'));
    expect(agent).toBeDisabled();
    expect(screen.getByRole('combobox', { name: '选择推理档位' })).toBeDisabled();
  });
});
