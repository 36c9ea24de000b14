import { describe, expect, it } from 'vitest';

import type { EngineInfo, WorkspaceInfo } from './native/types';
import {
  connectionStatusFor,
  describeWorkspaceConnection,
  idleConnectionStatus,
  pruneConnectionStatuses,
  resolveWorkspaceConnection,
  withConnectionStatus,
} from './workspace-connection';

const engine = { baseUrl: ' http://127.0.0.1:4096 ', opencodeUsername: 'u', opencodePassword: 'p' } as EngineInfo;
const local: WorkspaceInfo = { id: 'a', workspaceType: 'local', path: ' /home/me/a ' };
const remote: WorkspaceInfo = { id: 'b', workspaceType: 'remote', remoteType: 'tarnwell', baseUrl: 'http://h/w/1/opencode', directory: ' /srv/b ', tarnwellToken: ' tok ' };
const sandbox: WorkspaceInfo = { ...remote, id: 'c', sandboxRunId: 'run-1' };

describe('resolveWorkspaceConnection', () => {
  it.each([
    ['preferred id', 'b', { selectedId: 'a' }, 'b'],
    ['list selection', null, { selectedId: 'b' }, 'b'],
    ['first when nothing is chosen', '  ', {}, 'a'],
    ['first when the id is unknown', 'zzz', {}, 'a'],
  ])('%s', (_label, preferred, list, expected) => {
    expect(resolveWorkspaceConnection({ ...list, workspaces: [local, remote] }, engine, preferred)?.workspace.id).toBe(expected);
  });

  it('builds a local connection from the engine and a remote one from the workspace', () => {
    expect(resolveWorkspaceConnection({ workspaces: [local] }, engine, null)).toEqual({
      workspace: local,
      baseUrl: 'http://127.0.0.1:4096',
      directory: '/home/me/a',
      auth: { username: 'u', password: 'p' },
    });
    expect(resolveWorkspaceConnection({ workspaces: [remote] }, null, null)).toEqual({
      workspace: remote,
      baseUrl: 'http://h/w/1/opencode',
      directory: '/srv/b',
      auth: { token: 'tok', mode: 'tarnwell' },
    });
  });

  it('has no connection without an address', () => {
    expect(resolveWorkspaceConnection({ workspaces: [] }, engine, null)).toBeNull();
    expect(resolveWorkspaceConnection({ workspaces: [local] }, null, null)).toBeNull();
    expect(resolveWorkspaceConnection({ workspaces: [{ ...remote, baseUrl: '  ' }] }, engine, null)).toBeNull();
    const noAuth = resolveWorkspaceConnection({ workspaces: [{ ...remote, remoteType: 'opencode' }] }, null, null);
    expect(noAuth?.auth).toBeNull();
  });
});

describe('connection status', () => {
  it('reads, merges and prunes statuses', () => {
    const empty = {};
    expect(connectionStatusFor(empty, ' a ')).toBe(idleConnectionStatus);
    const one = withConnectionStatus(empty, ' a ', { status: 'connecting' }, 5);
    expect(one).toEqual({ a: { status: 'connecting', message: null, checkedAt: 5 } });
    const two = withConnectionStatus(one, 'a', { status: 'error', message: 'down' }, 9);
    expect(connectionStatusFor(two, 'a')).toEqual({ status: 'error', message: 'down', checkedAt: 9 });
    expect(withConnectionStatus(two, '  ', { status: 'connected' })).toBe(two);
    expect(pruneConnectionStatuses(two, [local])).toBe(two);
    expect(pruneConnectionStatuses(two, [remote])).toEqual({});
  });

  it.each([
    [local, 'connected', null, '已连接', '本地运行时正常', 'success', false, '重新检查连接'],
    [remote, 'error', '  token expired ', '不可用', '远程连接不可用', 'error', true, '测试连接'],
    [remote, 'error', null, '不可用', '远程连接不可用', 'error', true, '测试连接'],
    [sandbox, 'connecting', null, '检查中', '正在检查沙盒连接', 'warning', false, '测试连接'],
    [local, 'idle', null, '未检查', '本地运行时空闲', 'neutral', false, '测试连接'],
  ] as const)('%j in %s', (workspace, status, message, shortLabel, title, tone, recoverable, testLabel) => {
    const text = describeWorkspaceConnection(workspace, { status, message, checkedAt: 1 });
    expect(text).toMatchObject({ shortLabel, title, tone, recoverable, testLabel });
    if (message) expect(text.detail).toBe('token expired');
  });

  it('describes the absence of a workspace', () => {
    expect(describeWorkspaceConnection(null, null)).toEqual({
      shortLabel: '不可用',
      title: '未选择工作区',
      detail: '选择一个工作区以查看其运行时连接状态。',
      tone: 'neutral',
      recoverable: false,
      testLabel: '测试连接',
    });
  });
});
