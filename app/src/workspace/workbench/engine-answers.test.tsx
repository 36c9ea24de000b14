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
const b = connection('b', 4102);

function watch(initial: WorkspaceConnection | null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const view = renderHook(({ shown }: { shown: WorkspaceConnection | null }) => useEngineAnswers(shown), { wrapper, initialProps: { shown: initial } });
  return { client, view };
}

beforeEach(() => {
  m.healthy.clear();
  m.asked.length = 0;
});

describe('whenEngineAnswers', () => {
  it('settles true once the watched engine answers after refusing, and at once when it had answered', async () => {
    const { client, view } = watch(a);
    await waitFor(() => expect(m.asked.length).toBeGreaterThan(0));
    const answer = whenEngineAnswers(client, a, 60_000);
    m.healthy.add(a.baseUrl);
    expect(await answer).toBe(true);
    await waitFor(() => expect(view.result.current).toBe(true));
    expect(await whenEngineAnswers(client, a, 60_000)).toBe(true);
  });

  it('settles false when the watch moves to another engine before an answer, with no connection, or when no answer comes in time', async () => {
    const { client, view } = watch(a);
    await waitFor(() => expect(m.asked.length).toBeGreaterThan(0));
    const moved = whenEngineAnswers(client, a, 60_000);
    view.rerender({ shown: b });
    expect(await moved).toBe(false);

    expect(await whenEngineAnswers(client, null, 60_000)).toBe(false);
    // the engine of `b` is still asked but never answers
    expect(await whenEngineAnswers(client, b, 50)).toBe(false);
    // an engine nobody asks about is not waited for
    m.healthy.add(a.baseUrl);
    expect(await whenEngineAnswers(client, connection('c', 4103), 60_000)).toBe(false);
    await act(async () => {});
  });
});
