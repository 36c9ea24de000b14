import { describe, expect, it } from 'vitest';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { screenWorkspace, shownSessionId } from './use-screen-workspace';

const connection = (id: string) => ({ workspace: { id }, baseUrl: 'http://127.0.0.1:1', directory: `/w/${id}`, auth: null }) as unknown as WorkspaceConnection;
const lists = {
  a: [{ id: 'a1', title: 'first of A' }],
  b: [{ id: 'b1', title: 'first of B' }, { id: 'shared', title: 'in both' }],
  c: [{ id: 'shared', title: 'in both' }],
} as never;

describe('screenWorkspace', () => {
  it.each([
    // [case, connected workspace, activating, session, expected]
    ['a session of the connected workspace', 'b', null, 'b1', { workspaceId: 'b', elsewhere: false, switching: false, connected: true, title: 'first of B' }],
    ['a session of another workspace, picked before its activation ends', 'b', 'a', 'a1', { workspaceId: 'a', elsewhere: true, switching: true, connected: false, title: 'first of A' }],
    ['a session of another workspace once activation is done but the connection has not moved', 'b', null, 'a1', { workspaceId: 'a', elsewhere: true, switching: true, connected: false, title: 'first of A' }],
    ['the old session while another workspace activates', 'b', 'a', 'b1', { workspaceId: 'b', elsewhere: false, switching: true, connected: true, title: 'first of B' }],
    ['a session two workspaces list, the connected one among them', 'c', null, 'shared', { workspaceId: 'c', elsewhere: false, switching: false, connected: true, title: 'in both' }],
    ['a session no list knows yet (just created)', 'b', null, 'new', { workspaceId: 'b', elsewhere: false, switching: false, connected: true, title: undefined }],
    ['the empty page', 'b', null, null, { workspaceId: 'b', elsewhere: false, switching: false, connected: true, title: undefined }],
    ['the empty page while a workspace activates', 'b', 'a', null, { workspaceId: 'b', elsewhere: false, switching: true, connected: true, title: undefined }],
  ])('%s', (_name, connectedId, activatingWorkspaceId, sessionId, want) => {
    const got = screenWorkspace({ workspaceConfig: connection(connectedId), workspaceSessionsById: lists, activatingWorkspaceId }, sessionId);
    expect({
      workspaceId: got.workspaceId,
      elsewhere: got.elsewhere,
      switching: got.switching,
      connected: got.connection?.workspace.id === connectedId,
      title: got.session?.title,
    }).toEqual(want);
  });

  it.each([
    ['a stopped worker', 'error', '沙盒已停止。', null, { switching: false, unreachable: '沙盒已停止。' }],
    ['a failed worker without a reason', 'error', null, null, { switching: false, unreachable: '连接失败' }],
    ['a worker still connecting', 'connecting', null, null, { switching: true, unreachable: null }],
    ['a failed worker being activated again', 'error', '沙盒已停止。', 'a', { switching: true, unreachable: null }],
  ] as const)("another workspace's session: %s", (_name, status, message, activatingWorkspaceId, want) => {
    const got = screenWorkspace(
      { workspaceConfig: connection('b'), workspaceSessionsById: lists, activatingWorkspaceId, workspaceConnectionStateById: { a: { status, message, checkedAt: 1 } } },
      'a1',
    );
    expect(got).toMatchObject({ connection: null, elsewhere: true, ...want });
  });

  it('knows the workspace noted when the session was opened while the lists refetch', () => {
    const got = screenWorkspace({ workspaceConfig: connection('b'), workspaceSessionsById: {}, activatingWorkspaceId: null, sessionWorkspaceHints: { a1: 'a' } }, 'a1');
    expect(got).toMatchObject({ connection: null, workspaceId: 'a', elsewhere: true, switching: true });
  });

  it('has no connection and no workspace before any workspace is connected', () => {
    expect(screenWorkspace({ workspaceConfig: null, workspaceSessionsById: {}, activatingWorkspaceId: null }, 'x')).toMatchObject({
      connection: null,
      workspaceId: null,
      elsewhere: false,
      switching: false,
    });
  });

  // A thread made late for a workspace the user left once took the page there while the core ran another engine.
  it.each<[string, { selected: string; activating?: string | null; target?: string | null; sessionId: string; status?: 'error' }, boolean]>([
    ["another workspace's session, nothing heading there and another one selected", { selected: 'b', sessionId: 'a1' }, true],
    ["another workspace's session while it activates", { selected: 'b', activating: 'a', sessionId: 'a1' }, false],
    ["another workspace's session asked for while another switch runs", { selected: 'b', activating: 'c', target: 'a', sessionId: 'a1' }, false],
    ["another workspace's session once it is selected, before the connection moves", { selected: 'a', sessionId: 'a1' }, false],
    ["another workspace's session whose worker failed: it says so instead", { selected: 'b', sessionId: 'a1', status: 'error' }, false],
    ['a session of the connected workspace', { selected: 'b', sessionId: 'b1' }, false],
  ])('stray: %s', (_name, input, want) => {
    const got = screenWorkspace(
      {
        workspaceConfig: connection('b'),
        workspaceSessionsById: lists,
        activatingWorkspaceId: input.activating ?? null,
        switchTarget: input.target ?? input.activating ?? null,
        selectedWorkspaceId: input.selected,
        workspaceConnectionStateById: input.status ? { a: { status: input.status, message: '沙盒已停止。', checkedAt: 1 } } : {},
      },
      input.sessionId,
    );
    expect(got.stray).toBe(want);
  });
});

describe('shownSessionId', () => {
  it.each([
    // [case, connected, activating, hints, drawn, asked, shown]
    ['the drawn session is the one asked for', 'b', null, {}, 'b1', 'b1', 'b1'],
    ['a session of the same workspace waits for its route', 'b', null, {}, 'b1', 'shared', 'b1'],
    ['a session of another workspace shows at once', 'b', 'a', {}, 'b1', 'a1', 'a1'],
    ['a session of another workspace known by its hint only', 'b', 'a', { fresh: 'a' }, 'b1', 'fresh', 'fresh'],
    ['back to the connected workspace from a session of another one', 'b', 'a', {}, 'a1', 'b1', 'b1'],
    ['from the new-thread page to a session of another workspace', 'b', 'a', {}, null, 'a1', 'a1'],
    ['from the new-thread page to a session of the same workspace', 'b', null, {}, null, 'b1', null],
    ['a session no list or hint knows yet', 'b', null, {}, 'b1', 'new', 'b1'],
    ['an address without a session (the new-thread page, settings)', 'b', 'a', {}, 'b1', null, 'b1'],
  ])('%s', (_name, connectedId, activatingWorkspaceId, sessionWorkspaceHints, drawn, asked, shown) => {
    const inputs = { workspaceConfig: connection(connectedId), workspaceSessionsById: lists, activatingWorkspaceId, sessionWorkspaceHints };
    expect(shownSessionId(inputs, drawn, asked)).toBe(shown);
  });
});
