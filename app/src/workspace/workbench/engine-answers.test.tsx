import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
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

const remote = { id: 'r', name: 'r', workspaceType: 'remote', baseUrl: 'http://10.0.0.9:4096', directory: '/srv/r' };
const listed = [a.workspace, b.workspace, remote];

// The workbench's selected connection, watched as `useEngineAnswers` watches it.
function watch(initial: WorkspaceConnection | null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const selected = { current: initial, failure: null as string | null, workspaces: listed as unknown[] };
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const view = renderHook(({ shown }: { shown: WorkspaceConnection | null }) => ((selected.current = shown), useEngineAnswers(shown)), {
    wrapper,
    initialProps: { shown: initial },
  });
  const select = (shown: WorkspaceConnection | null) => view.rerender({ shown });
  const engineWatch = {
    current: () => selected.current,
    workspace: (id: string) => (selected.workspaces.find((workspace) => (workspace as { id: string }).id === id) ?? null) as WorkspaceInfo | null,
    failure: () => selected.failure,
  };
  const wait = (workspaceId: string, timeoutMs = 60_000) => whenEngineAnswers(client, engineWatch, workspaceId, timeoutMs);
  return { view, select, wait, selected };
}

/** Where a send for `workspace` goes on the engine of `engine`: that engine, the workspace's own folder. */
const through = (engine: WorkspaceConnection, workspace: WorkspaceConnection) => ({ ...engine, workspace: workspace.workspace, directory: workspace.directory });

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
    expect(await answer).toEqual(a);
    await waitFor(() => expect(view.result.current).toBe(true));
    expect(await wait('a')).toEqual(a);
  });

  it("follows the workspace's connection to the engine's new address, and waits while there is none", async () => {
    const { select, wait } = watch(a);
    await waitFor(() => expect(m.asked).toContain(a.baseUrl));
    const answer = wait('a');
    select(null);
    select(aMoved);
    m.healthy.add(aMoved.baseUrl);
    expect(await answer).toEqual(aMoved);
  });

  it.each<[string, Array<WorkspaceConnection | null>, () => WorkspaceConnection]>([
    ['the switch begins after the send and ends there', [null, a], () => a],
    ['the switch ends in the workspace it began from: that engine takes it, in its own folder', [null, b], () => through(b, a)],
  ])('a send held while the workspace left is still selected: %s', async (_name, steps, want) => {
    m.healthy.add(a.baseUrl);
    m.healthy.add(b.baseUrl);
    const { select, wait } = watch(b);
    await waitFor(() => expect(m.asked).toContain(b.baseUrl));
    select(null);
    const answer = wait('a');
    for (const step of steps.slice(1)) select(step);
    expect(await answer).toEqual(want());
  });

  it("says at once why when the engine's start failed or the workspace is gone, and gives null when no answer comes in time", async () => {
    const { select, wait, selected } = watch(a);
    await waitFor(() => expect(m.asked.length).toBeGreaterThan(0));
    const failing = wait('a');
    select(null);
    selected.failure = '引擎无法启动：Failed to write /data/tarnwell-workspaces.json';
    expect(await failing).toEqual({ failed: '引擎无法启动：Failed to write /data/tarnwell-workspaces.json' });
    selected.workspaces = [b.workspace];
    expect(await wait('a')).toEqual({ failed: '工作区已移除' });
    selected.failure = null;
    // the engine of `b` is asked but never answers
    select(b);
    expect(await wait('b', 50)).toBeNull();
    await act(async () => {});
  });

  it("takes a remote workspace's own server as it is listed, whichever engine runs", async () => {
    const { wait } = watch(null);
    expect(await wait('r')).toMatchObject({ baseUrl: 'http://10.0.0.9:4096', directory: '/srv/r', workspace: { id: 'r' } });
  });
});
