import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { setWorkspaceOpen, toggleAllWorkspaces } from '@/core/shell/sidebar/sidebar-groups';
import { openWorkspaceGroups, updateOpenWorkspaceOverrides, useOpenWorkspaceOverrides, wantedSessionListIds } from './open-workspace-groups';
import { useWorkspaceSessionLists, type WorkspaceSessionLists } from './use-workspace-session-lists';

// Every session list asked of OpenCode, by workspace id; answers from an
// engine address listed in `held` wait until the test lets them through.
const asked = vi.hoisted(() => [] as string[]);
const held = vi.hoisted(() => new Map<string, Promise<void>>());
const refused = vi.hoisted(() => new Set<string>());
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
          if (refused.has(connection.baseUrl)) throw new Error('Connection refused');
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
    ['OpenCode refuses the read', engine, () => refused.add(engine.baseUrl!), long, '无法列出线程：Connection refused'],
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
    refused.add(restarted.baseUrl!);
    rerender(view(restarted));
    await waitFor(() => expect(queries.getQueryState(['desktop', 'sessions', 'w7', restarted.baseUrl])?.status).toBe('error'));
    expect(titles('w7')).toEqual(['w7 @ http://127.0.0.1:4096']);
    expect(latest!.loadingById.w7).toBe(false);
    refused.clear();
    await act(() => queries.invalidateQueries());
    await waitFor(() => expect(titles('w7')).toEqual(['w7 @ http://127.0.0.1:4097']));
  });
});
