import { QueryClient, QueryClientProvider, queryOptions } from '@tanstack/react-query';
import { render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EngineInfo, WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { buildPaletteSessionItems, filterPaletteItems } from './palette-items';
import { paletteSessionsNote, usePaletteSessionLists, type PaletteSessionLists } from './use-palette-session-lists';

// Every session list asked of a server, by workspace id; lists of the
// addresses in `refused` fail as a stopped server does.
const asked = vi.hoisted(() => [] as string[]);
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
          if (refused.has(connection.baseUrl)) throw new Error('Connection refused');
          return [{ id: `ses_${connection.workspace.id}`, title: `发布说明 ${connection.workspace.id}`, time: { created: 1, updated: 1 } }];
        },
      }),
  };
});

const engine = { running: true, runtime: 'direct', baseUrl: 'http://127.0.0.1:4096', opencodeUsername: 'oc', opencodePassword: 'pw' } as EngineInfo;
const local = (id: string, extra: Partial<WorkspaceInfo> = {}) => ({ id, name: id, displayName: `项目 ${id}`, path: `/home/u/${id}`, preset: 'starter', workspaceType: 'local', ...extra }) as WorkspaceInfo;
const remote = (id: string, baseUrl: string) => ({ id, name: id, displayName: `远程 ${id}`, workspaceType: 'remote', remoteType: 'tarnwell', baseUrl, tarnwellToken: 't' }) as WorkspaceInfo;

const workspaces = [
  local('a'),
  local('b'),
  local('c', { pendingTrust: ['mcp: tools'] }),
  remote('r', 'http://127.0.0.1:9001'),
  remote('gone', 'http://127.0.0.1:9002'),
  remote('bare', ''),
];

let latest: PaletteSessionLists | null = null;
function Lists({ active, engineInfo, known }: { active: boolean; engineInfo: EngineInfo | null; known: Record<string, OpencodeSession[]> }) {
  latest = usePaletteSessionLists(active, workspaces, engineInfo, known);
  return null;
}

function mount(active: boolean, engineInfo: EngineInfo | null = engine, known: Record<string, OpencodeSession[]> = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: 3 } } });
  const tree = (on: boolean) => (
    <QueryClientProvider client={client}>
      <Lists active={on} engineInfo={engineInfo} known={known} />
    </QueryClientProvider>
  );
  const view = render(tree(active));
  return { ...view, setActive: (on: boolean) => view.rerender(tree(on)) };
}

afterEach(() => {
  asked.length = 0;
  refused.clear();
  latest = null;
});

describe('the palette searches the sessions of every listed workspace it can reach', () => {
  it('finds a session of a workspace other than the selected one, and names the ones it cannot search', async () => {
    refused.add('http://127.0.0.1:9002');
    mount(true);
    await waitFor(() => expect(latest?.loading).toBe(false));
    expect([...asked].sort()).toEqual(['a', 'b', 'gone', 'r']);
    const items = buildPaletteSessionItems(workspaces, latest!.sessionsById, 'a');
    expect(filterPaletteItems(items, '发布说明 b').map((item) => [item.workspaceId, item.sessionId])).toEqual([['b', 'ses_b']]);
    expect(filterPaletteItems(items, '远程 r').map((item) => item.sessionId)).toEqual(['ses_r']);
    expect(paletteSessionsNote(latest!)).toBe('无法搜索这些工作区的会话：项目 c（尚未信任）、远程 bare（没有服务地址）、远程 gone（无法连接）。');
  });

  it('asks for nothing while the palette is not searching sessions', async () => {
    mount(false);
    await waitFor(() => expect(latest).not.toBeNull());
    expect(asked).toEqual([]);
    expect(latest).toEqual({ sessionsById: {}, unreachable: [], loading: false });
    expect(paletteSessionsNote(latest!)).toBeNull();
  });

  it('without a running engine, searches the remote workspaces and says the local ones wait for it', async () => {
    mount(true, null);
    await waitFor(() => expect(latest?.loading).toBe(false));
    expect([...asked].sort()).toEqual(['gone', 'r']);
    expect(latest!.unreachable.map((item) => [item.workspaceId, item.reason])).toEqual([
      ['a', '引擎未运行'],
      ['b', '引擎未运行'],
      ['c', '尚未信任'],
      ['bare', '没有服务地址'],
    ]);
  });

  it('offers nothing the workbench still holds for a workspace whose read fails, and names it', async () => {
    refused.add('http://127.0.0.1:9002');
    const held = [{ id: 'ses_old', title: '旧会话', time: { created: 1, updated: 2 } }] as OpencodeSession[];
    mount(true, engine, { gone: held });
    await waitFor(() => expect(latest?.loading).toBe(false));
    expect(latest!.sessionsById.gone).toBeUndefined();
    expect(latest!.unreachable.map((item) => [item.workspaceId, item.reason])).toEqual([
      ['c', '尚未信任'],
      ['bare', '没有服务地址'],
      ['gone', '无法连接'],
    ]);
  });

  it('a host and an engine that stopped since the last search are named, and their sessions no longer offered', async () => {
    const view = mount(true);
    await waitFor(() => expect(latest?.loading).toBe(false));
    expect(Object.keys(latest!.sessionsById).sort()).toEqual(['a', 'b', 'gone', 'r']);
    // The host of r and the engine of the local workspaces stop; the palette is opened again.
    refused.add('http://127.0.0.1:9001');
    refused.add(engine.baseUrl!);
    view.setActive(false);
    view.setActive(true);
    await waitFor(() => expect(latest?.loading).toBe(false));
    expect(latest!.sessionsById).toEqual({ gone: [expect.objectContaining({ id: 'ses_gone' })] });
    expect(paletteSessionsNote(latest!)).toBe('无法搜索这些工作区的会话：项目 c（尚未信任）、远程 bare（没有服务地址）、项目 a（无法连接）、项目 b（无法连接）、远程 r（无法连接）。');
  });
});

describe('palette sessions note', () => {
  it.each([
    [{ loading: true, unreachable: [] }, '正在读取各工作区的会话…'],
    [{ loading: false, unreachable: [{ workspaceId: 'x', name: 'X', reason: '无法连接' }] }, '无法搜索这些工作区的会话：X（无法连接）。'],
    [{ loading: false, unreachable: [] }, null],
  ])('%j -> %s', (lists, want) => {
    expect(paletteSessionsNote(lists)).toBe(want);
  });
});
