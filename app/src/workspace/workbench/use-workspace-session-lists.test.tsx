import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { setWorkspaceOpen, toggleAllWorkspaces } from '@/core/shell/sidebar/sidebar-groups';
import { openWorkspaceGroups, updateOpenWorkspaceOverrides, useOpenWorkspaceOverrides, wantedSessionListIds } from './open-workspace-groups';
import { sessionListDeadlineMs, useWorkspaceSessionLists, type WorkspaceSessionLists } from './use-workspace-session-lists';

// Every session list asked of OpenCode, by workspace id; answers from an
// engine address listed in `held` wait until the test lets them through.
const asked = vi.hoisted(() => [] as string[]);
const held = vi.hoisted(() => new Map<string, Promise<void>>());
const refused = vi.hoisted(() => new Map<string, string>());
vi.mock('@/clients/queries/options', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/clients/queries/options')>();
  return {
    ...actual,
    sessionsQuery: (connection: WorkspaceConnection) =>
      queryOptions({
        queryKey: ['desktop', 'sessions', connection.workspace.id, connection.baseUrl],
        queryFn: async () => {
          asked.push(connection.workspace.id);
          await held.get(connection.baseUrl);
          const refusal = refused.get(connection.baseUrl);
          if (refusal) throw new Error(refusal);
          return [{ id: `ses_${connection.workspace.id}`, title: `${connection.workspace.id} @ ${connection.baseUrl}`, time: { created: 1, updated: 1 } }];
        },
      }),
  };
});

const engine = { running: true, runtime: 'direct', baseUrl: 'http://127.0.0.1:4096', opencodeUsername: 'oc', opencodePassword: 'pw' } as EngineInfo;
const workspaces: WorkspaceInfo[] = Array.from({ length: 500 }, (_, i) => ({ id: `w${i}`, name: `w${i}`, path: `/home/u/w${i}`, preset: 'starter', workspaceType: 'local' }) as WorkspaceInfo);

let latest: WorkspaceSessionLists | null = null;
function Lists({ selectedId, engineInfo = engine }: { selectedId: string | null; engineInfo?: EngineInfo }) {
  const overrides = useOpenWorkspaceOverrides();
  latest = useWorkspaceSessionLists(workspaces, engineInfo, wantedSessionListIds(overrides, selectedId));
  return null;
}

const client = () => new QueryClient({ defaultOptions: { queries: { retry: false } } });

function mount(selectedId: string | null) {
  return render(
    <QueryClientProvider client={client()}>
      <Lists selectedId={selectedId} />
    </QueryClientProvider>,
  );
}

afterEach(() => {
  asked.length = 0;
  held.clear();
  refused.clear();
  latest = null;
  openWorkspaceGroups.setState(() => ({}));
});

describe('useWorkspaceSessionLists with 500 workspaces listed', () => {
  it('asks only for the selected workspace after a load', async () => {
    mount('w7');
    await waitFor(() => expect(latest?.settledIds.has('w7')).toBe(true));
    expect(asked).toEqual(['w7']);
    expect(Object.keys(latest!.sessionsById)).toEqual(['w7']);
    expect(Object.keys(latest!.loadingById)).toEqual(['w7']);
  });

  it('asks for a group when the user opens it, and for nothing more when it closes', async () => {
    mount('w7');
    await waitFor(() => expect(latest?.settledIds.has('w7')).toBe(true));
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w420', true, 'w7')));
    await waitFor(() => expect(latest?.sessionsById.w420).toBeDefined());
    expect([...asked].sort()).toEqual(['w420', 'w7']);
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w420', false, 'w7')));
    await waitFor(() => expect(latest?.sessionsById.w420).toBeUndefined());
    // Closing the selected group keeps its list: the workbench works from it.
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w7', false, 'w7')));
    expect(latest?.sessionsById.w7).toBeDefined();
    expect([...asked].sort()).toEqual(['w420', 'w7']);
  });

  it('asks for every group when the user opens them all, and for none without a selection', async () => {
    mount(null);
    await act(async () => {});
    expect(asked).toEqual([]);
    const ids = workspaces.map((w) => w.id);
    act(() => updateOpenWorkspaceOverrides((current) => toggleAllWorkspaces(ids, current, null)));
    await waitFor(() => expect(Object.keys(latest!.sessionsById)).toHaveLength(500));
    expect(new Set(asked).size).toBe(500);
  });
});

describe('an opened group of another workspace', () => {
  // w3 is opened beside the selected w7; the test decides how its read goes.
  const never = new Promise<void>(() => {});
  const stopped = { ...engine, running: false } as EngineInfo;
  const noEngine = { running: false, runtime: 'direct', baseUrl: null } as unknown as EngineInfo;
  // Only the read that never answers meets its deadline; the others end long before theirs.
  const short = 50;
  const long = 600_000;
  it.each<[string, EngineInfo, () => void, number, string]>([
    ['OpenCode never answers the read', engine, () => held.set(engine.baseUrl!, never), short, '引擎没有响应，无法列出线程。'],
    ['OpenCode refuses the read', engine, () => refused.set(engine.baseUrl!, 'Connection refused'), long, '无法列出线程：Connection refused'],
    ['the request to OpenCode times out', engine, () => refused.set(engine.baseUrl!, 'Request timed out.'), long, '引擎没有响应，无法列出线程。'],
    ['the engine stopped, its address kept', stopped, () => {}, long, '引擎未运行，无法列出线程。'],
    ['no engine at all', noEngine, () => {}, long, '引擎未运行，无法列出线程。'],
  ])('%s: it stops loading and says why', async (_name, engineInfo, arrange, deadline, why) => {
    arrange();
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w3', true, 'w7')));
    function Deadlined() {
      const overrides = useOpenWorkspaceOverrides();
      latest = useWorkspaceSessionLists(workspaces, engineInfo, wantedSessionListIds(overrides, 'w7'), deadline);
      return null;
    }
    render(
      <QueryClientProvider client={client()}>
        <Deadlined />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(latest?.unavailableById.w3).toBe(why));
    expect(latest!.loadingById.w3 ?? false).toBe(false);
    expect(latest!.sessionsById.w3).toBeUndefined();
  });
});

describe('useWorkspaceSessionLists across an engine restart', () => {
  const restarted = { ...engine, baseUrl: 'http://127.0.0.1:4097' } as EngineInfo;
  const titles = (id: string) => latest?.sessionsById[id]?.map((session) => session.title);
  // The selected workspace's lists on one query client, drawn against the given engine.
  const viewOn = (queries: ReturnType<typeof client>) => (engineInfo: EngineInfo) => (
    <QueryClientProvider client={queries}>
      <Lists selectedId="w7" engineInfo={engineInfo} />
    </QueryClientProvider>
  );

  it('keeps each workspace on its last list until the new engine answers, and shows no list a workspace never had', async () => {
    const queries = client();
    const view = viewOn(queries);
    const { rerender } = render(view(engine));
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w3', true, 'w7')));
    await waitFor(() => expect(latest?.settledIds.size).toBe(2));

    let release = () => {};
    held.set(restarted.baseUrl!, new Promise<void>((resolve) => (release = resolve)));
    rerender(view(restarted));
    await waitFor(() => expect(asked.filter((id) => id === 'w7')).toHaveLength(2));
    expect(titles('w7')).toEqual(['w7 @ http://127.0.0.1:4096']);
    expect(titles('w3')).toEqual(['w3 @ http://127.0.0.1:4096']);
    expect(latest!.loadingById).toMatchObject({ w7: true, w3: true });
    // A group opened while the new engine is still silent has nothing to show yet.
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w9', true, 'w7')));
    await waitFor(() => expect(latest!.loadingById.w9).toBe(true));
    expect(latest!.sessionsById.w9).toBeUndefined();

    await act(async () => release());
    await waitFor(() => expect(latest?.settledIds.size).toBe(3));
    expect(titles('w7')).toEqual(['w7 @ http://127.0.0.1:4097']);
    expect(titles('w9')).toEqual(['w9 @ http://127.0.0.1:4097']);
  });

  it('keeps the last list when the new engine refuses the first read, and takes the next answer', async () => {
    const queries = client();
    const view = viewOn(queries);
    const { rerender } = render(view(engine));
    await waitFor(() => expect(latest?.settledIds.has('w7')).toBe(true));
    refused.set(restarted.baseUrl!, 'Connection refused');
    rerender(view(restarted));
    await waitFor(() => expect(queries.getQueryState(['desktop', 'sessions', 'w7', restarted.baseUrl])?.status).toBe('error'));
    expect(titles('w7')).toEqual(['w7 @ http://127.0.0.1:4096']);
    expect(latest!.loadingById.w7).toBe(false);
    refused.clear();
    await act(() => queries.invalidateQueries());
    await waitFor(() => expect(titles('w7')).toEqual(['w7 @ http://127.0.0.1:4097']));
  });
});

describe('after a switch, the new engine is asked for the folder switched to first', () => {
  const next = { ...engine, baseUrl: 'http://127.0.0.1:4098' } as EngineInfo;
  const remote = { id: 'r1', name: 'r1', path: '', workspaceType: 'remote', remoteType: 'opencode', baseUrl: 'http://10.0.0.5:4096' } as WorkspaceInfo;
  const listed = [...workspaces.slice(0, 10), remote];
  // w7 and w3 opened by the user (and the remote r1); the user worked in w7 and switches to w3.
  function Switching({ engineInfo, firstId }: { engineInfo: EngineInfo; firstId: string }) {
    const overrides = useOpenWorkspaceOverrides();
    latest = useWorkspaceSessionLists(listed, engineInfo, wantedSessionListIds(overrides, firstId), sessionListDeadlineMs, firstId);
    return null;
  }
  const view = (queries: QueryClient, engineInfo: EngineInfo, firstId: string) => (
    <QueryClientProvider client={queries}>
      <Switching engineInfo={engineInfo} firstId={firstId} />
    </QueryClientProvider>
  );

  it.each([
    ['answers', false, 'w3 @ http://127.0.0.1:4098'],
    ['refuses', true, undefined],
  ])('the other local group waits until the first list %s, keeps its last list meanwhile, and is asked then', async (_name, refuse, w3Title) => {
    const queries = client();
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(setWorkspaceOpen(setWorkspaceOpen(current, 'w3', true, 'w7'), 'w7', true, 'w3'), 'r1', true, 'w7')));
    const { rerender } = render(view(queries, engine, 'w7'));
    await waitFor(() => expect(latest?.settledIds.size).toBe(3));
    asked.length = 0;

    let release = () => {};
    held.set(next.baseUrl!, new Promise<void>((resolve) => (release = resolve)));
    if (refuse) refused.set(next.baseUrl!, 'Connection refused');
    rerender(view(queries, next, 'w3'));
    await waitFor(() => expect(asked).toContain('w3'));
    // Give the hook every chance to ask for more while the first read is out.
    await act(async () => {
      for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(asked.filter((id) => id !== 'r1')).toEqual(['w3']);
    expect(latest!.loadingById).toMatchObject({ w3: true, w7: true });
    expect(latest!.sessionsById.w7?.map((s) => s.title)).toEqual(['w7 @ http://127.0.0.1:4096']);

    await act(async () => release());
    await waitFor(() => expect(asked.filter((id) => id !== 'r1')).toEqual(['w3', 'w7']));
    await waitFor(() => expect(latest!.settledIds.has('w7')).toBe(true));
    expect(latest!.sessionsById.w3?.[0]?.title).toBe(w3Title ?? 'w3 @ http://127.0.0.1:4096');
  });

  it('a remote group, served elsewhere, does not wait', async () => {
    const queries = client();
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'r1', true, 'w3')));
    held.set(next.baseUrl!, new Promise<void>(() => {}));
    render(view(queries, next, 'w3'));
    await waitFor(() => expect(latest?.settledIds.has('r1')).toBe(true));
    expect(latest!.sessionsById.r1?.[0]?.title).toBe('r1 @ http://10.0.0.5:4096');
    expect(latest!.loadingById.w3).toBe(true);
  });

  it('without a first workspace nothing waits', async () => {
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w3', true, 'w7')));
    held.set(next.baseUrl!, new Promise<void>(() => {}));
    function NoFirst() {
      const overrides = useOpenWorkspaceOverrides();
      latest = useWorkspaceSessionLists(listed, next, wantedSessionListIds(overrides, 'w7'));
      return null;
    }
    render(
      <QueryClientProvider client={client()}>
        <NoFirst />
      </QueryClientProvider>,
    );
    await waitFor(() => expect([...asked].sort()).toEqual(['w3', 'w7']));
  });
});

describe('a prompt on its way to the workspace the user works in', () => {
  const next = { ...engine, baseUrl: 'http://127.0.0.1:4099' } as EngineInfo;
  const listed = workspaces.slice(0, 10);
  function Working({ engineInfo, firstId, underWay }: { engineInfo: EngineInfo; firstId: string; underWay: boolean }) {
    const overrides = useOpenWorkspaceOverrides();
    latest = useWorkspaceSessionLists(listed, engineInfo, wantedSessionListIds(overrides, firstId), sessionListDeadlineMs, firstId, underWay);
    return null;
  }
  const view = (queries: QueryClient, engineInfo: EngineInfo, firstId: string, underWay: boolean) => (
    <QueryClientProvider client={queries}>
      <Working engineInfo={engineInfo} firstId={firstId} underWay={underWay} />
    </QueryClientProvider>
  );
  const settle = () =>
    act(async () => {
      for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    });

  it('after a switch, keeps the new engine from another folder until the prompt is taken', async () => {
    const queries = client();
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(setWorkspaceOpen(current, 'w3', true, 'w7'), 'w7', true, 'w3')));
    const { rerender } = render(view(queries, engine, 'w7', false));
    await waitFor(() => expect(latest?.settledIds.size).toBe(2));
    asked.length = 0;

    rerender(view(queries, next, 'w3', true));
    await waitFor(() => expect(latest?.settledIds.has('w3')).toBe(true));
    await settle();
    expect(asked).toEqual(['w3']);
    expect(latest!.loadingById.w7).toBe(true);
    expect(latest!.sessionsById.w7?.map((s) => s.title)).toEqual(['w7 @ http://127.0.0.1:4096']);

    rerender(view(queries, next, 'w3', false));
    await waitFor(() => expect(asked).toEqual(['w3', 'w7']));
    await waitFor(() => expect(latest!.sessionsById.w7?.map((s) => s.title)).toEqual(['w7 @ http://127.0.0.1:4099']));
  });

  it('on an engine that gave the other list already, the other group neither waits nor loads', async () => {
    const queries = client();
    act(() => updateOpenWorkspaceOverrides((current) => setWorkspaceOpen(current, 'w3', true, 'w7')));
    const { rerender } = render(view(queries, engine, 'w7', false));
    await waitFor(() => expect(latest?.settledIds.size).toBe(2));

    rerender(view(queries, engine, 'w7', true));
    await act(() => queries.invalidateQueries());
    await waitFor(() => expect(asked.filter((id) => id === 'w3')).toHaveLength(2));
    await waitFor(() => expect(latest!.settledIds.has('w3')).toBe(true));
    expect(latest!.sessionsById.w3?.map((s) => s.title)).toEqual(['w3 @ http://127.0.0.1:4096']);
  });
});
