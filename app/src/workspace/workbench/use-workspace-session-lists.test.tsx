import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import { useWorkspaceSessionLists } from './use-workspace-session-lists';

// Every session list the engine is asked for, by folder, answered when the test says so.
const m = vi.hoisted(() => ({ asked: [] as string[], answers: new Map<string, (sessions: unknown[]) => void>() }));

vi.mock('@/clients/opencode/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/clients/opencode/client')>()),
  createOpencodeApiClient: (baseUrl: string) => ({
    session: {
      list: ({ directory }: { directory: string }) => {
        m.asked.push(`${baseUrl} ${directory}`);
        return new Promise((resolve) => m.answers.set(`${baseUrl} ${directory}`, (sessions) => resolve({ data: sessions })));
      },
    },
  }),
}));

const local = (id: string): WorkspaceInfo => ({ id, name: id, path: `/w/${id}`, preset: 'starter', workspaceType: 'local' }) as WorkspaceInfo;
const remote = { id: 'r', name: 'r', path: '', workspaceType: 'remote', remoteType: 'opencode', baseUrl: 'http://remote:4096', directory: '/srv/r' } as WorkspaceInfo;
const engine = (projectDir: string | null): EngineInfo =>
  ({ running: true, runtime: 'tarnwell-orchestrator', baseUrl: 'http://127.0.0.1:4096', projectDir, opencodeUsername: 'oc', opencodePassword: 'pw' }) as EngineInfo;
const workspaces = [local('a'), local('b'), local('c'), remote];

function renderLists(info: EngineInfo) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>;
  return renderHook(() => useWorkspaceSessionLists(workspaces, info), { wrapper });
}

beforeEach(() => {
  m.asked.length = 0;
  m.answers.clear();
});

describe('session lists of the listed workspaces', () => {
  it("asks the engine for the other local folders only once its own folder's list arrived; a remote one at once", async () => {
    const { result } = renderLists(engine('/w/b'));
    await waitFor(() => expect(m.asked).toEqual(expect.arrayContaining(['http://127.0.0.1:4096 /w/b', 'http://remote:4096 /srv/r'])));
    expect(m.asked).toHaveLength(2);
    expect(result.current.loadingById.b).toBe(true);

    m.answers.get('http://127.0.0.1:4096 /w/b')!([{ id: 'ses_b', title: 'b', time: { created: 1, updated: 1 } }]);
    await waitFor(() => expect(m.asked).toEqual(expect.arrayContaining(['http://127.0.0.1:4096 /w/a', 'http://127.0.0.1:4096 /w/c'])));
    expect(m.asked).toHaveLength(4);
    expect(result.current.sessionsById.b?.map((s) => s.id)).toEqual(['ses_b']);
    m.answers.get('http://127.0.0.1:4096 /w/a')!([]);
    m.answers.get('http://127.0.0.1:4096 /w/c')!([]);
    await waitFor(() => expect(result.current.settledIds).toEqual(new Set(['a', 'b', 'c'])));
  });

  it.each([
    ['no folder', null],
    ['a folder no workspace lists', '/w/elsewhere'],
  ])('asks for every list at once when the engine names %s', async (_label, projectDir) => {
    renderLists(engine(projectDir));
    await waitFor(() => expect(m.asked).toHaveLength(4));
  });
});
