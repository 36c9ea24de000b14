import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { setWorkspaceOpen, toggleAllWorkspaces } from '@/core/shell/sidebar/sidebar-groups';
import { openWorkspaceGroups, updateOpenWorkspaceOverrides, useOpenWorkspaceOverrides, wantedSessionListIds } from './open-workspace-groups';
import { useWorkspaceSessionLists, type WorkspaceSessionLists } from './use-workspace-session-lists';

// Every session list asked of OpenCode, by workspace id.
const asked = vi.hoisted(() => [] as string[]);
vi.mock('@/clients/queries/options', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/clients/queries/options')>();
  return {
    ...actual,
    sessionsQuery: (connection: WorkspaceConnection) =>
      queryOptions({
        queryKey: ['desktop', 'sessions', connection.workspace.id],
        queryFn: async () => {
          asked.push(connection.workspace.id);
          return [{ id: `ses_${connection.workspace.id}`, title: connection.workspace.id, time: { created: 1, updated: 1 } }];
        },
      }),
  };
});

const engine = { running: true, runtime: 'direct', baseUrl: 'http://127.0.0.1:4096', opencodeUsername: 'oc', opencodePassword: 'pw' } as EngineInfo;
const workspaces: WorkspaceInfo[] = Array.from({ length: 500 }, (_, i) => ({ id: `w${i}`, name: `w${i}`, path: `/home/u/w${i}`, preset: 'starter', workspaceType: 'local' }) as WorkspaceInfo);

let latest: WorkspaceSessionLists | null = null;
function Lists({ selectedId }: { selectedId: string | null }) {
  const overrides = useOpenWorkspaceOverrides();
  latest = useWorkspaceSessionLists(workspaces, engine, wantedSessionListIds(overrides, selectedId));
  return null;
}

function mount(selectedId: string | null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <Lists selectedId={selectedId} />
    </QueryClientProvider>,
  );
}

afterEach(() => {
  asked.length = 0;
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
