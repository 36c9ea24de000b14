import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { useEngineAnswers, whenEngineAnswers } from './engine-answers';

const m = vi.hoisted(() => ({ healthy: new Set<string>(), asked: [] as string[] }));

vi.mock('@/clients/opencode/client', async (original) => ({
  ...(await original<object>()),
  createOpencodeApiClient: (baseUrl: string) => ({
    global: {
      health: async () => {
        m.asked.push(baseUrl);
        if (!m.healthy.has(baseUrl)) throw new Error('connection refused');
        return { data: { healthy: true } };
      },
    },
  }),
}));

const connection = (id: string, port: number) =>
  ({ workspace: { id, name: id, path: `/w/${id}` }, baseUrl: `http://127.0.0.1:${port}`, directory: `/w/${id}`, auth: null }) as unknown as WorkspaceConnection;
const a = connection('a', 4101);
const aMoved = connection('a', 4111);
const b = connection('b', 4102);

// The workbench's selected connection, watched as `useEngineAnswers` watches it.
function watch(initial: WorkspaceConnection | null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const selected = { current: initial };
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const view = renderHook(({ shown }: { shown: WorkspaceConnection | null }) => ((selected.current = shown), useEngineAnswers(shown)), {
    wrapper,
    initialProps: { shown: initial },
  });
  const select = (shown: WorkspaceConnection | null) => view.rerender({ shown });
  const wait = (workspaceId: string, timeoutMs = 60_000) => whenEngineAnswers(client, () => selected.current, workspaceId, timeoutMs);
  return { view, select, wait };
}

beforeEach(() => {
  m.healthy.clear();
  m.asked.length = 0;
});

describe('whenEngineAnswers', () => {
  it('gives the connection once its engine answers after refusing, and at once when it had answered', async () => {
    const { view, wait } = watch(a);
    await waitFor(() => expect(m.asked.length).toBeGreaterThan(0));
    const answer = wait('a');
    m.healthy.add(a.baseUrl);
    expect(await answer).toBe(a);
    await waitFor(() => expect(view.result.current).toBe(true));
    expect(await wait('a')).toBe(a);
  });

  it("follows the workspace's connection to the engine's new address, and waits while there is none", async () => {
    const { select, wait } = watch(a);
    await waitFor(() => expect(m.asked).toContain(a.baseUrl));
    const answer = wait('a');
    select(null);
    select(aMoved);
    m.healthy.add(aMoved.baseUrl);
    expect(await answer).toBe(aMoved);
  });

  it.each<[string, Array<WorkspaceConnection | null>, WorkspaceConnection | null]>([
    ['the switch begins after the send and ends there', [null, a], a],
    ['the switch ends in the workspace it began from', [null, b], null],
  ])('a send held while the workspace left is still selected: %s', async (_name, steps, want) => {
    m.healthy.add(a.baseUrl);
    const { select, wait } = watch(b);
    await waitFor(() => expect(m.asked).toContain(b.baseUrl));
    const answer = wait('a');
    for (const step of steps) select(step);
    expect(await answer).toBe(want);
  });

  it('gives null when another workspace is selected first, or when no answer comes in time', async () => {
    const { select, wait } = watch(a);
    await waitFor(() => expect(m.asked.length).toBeGreaterThan(0));
    const moved = wait('a');
    select(b);
    expect(await moved).toBeNull();
    // the engine of `b` is asked but never answers
    expect(await wait('b', 50)).toBeNull();
    await act(async () => {});
  });
});
