// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import type { WorkspaceInfo } from '../native/types';
import { workspaceConnectionOf } from '../workspace-connection';
import { connectRemoteServer } from './remote-host';
import { resolveServerScope } from './scope';
import { normalizeDirectoryPath, normalizeServerUrl, serverBaseUrlOf, workspaceIdFromServerUrl, workspaceServerUrl } from './urls';

describe('host address rules', () => {
  it.each([
    ['  host:8080/w/ab%20c/  ', 'http://host:8080/w/ab%20c', 'ab c', 'http://host:8080'],
    ['https://h.example/base/w/x', 'https://h.example/base/w/x', 'x', 'https://h.example/base'],
    ['http://h/', 'http://h', null, 'http://h'],
    ['http://h/w/', 'http://h/w', null, 'http://h/w'],
    ['   ', null, null, ''],
  ])('%j', (input, normalized, id, base) => {
    expect(normalizeServerUrl(input)).toBe(normalized);
    expect(workspaceIdFromServerUrl(input)).toBe(id);
    expect(serverBaseUrlOf(normalized ?? input)).toBe(base);
  });

  it.each([
    ['http://h/w/x', 'y', 'http://h/w/x'],
    ['http://h/', 'a b/c', 'http://h/w/a%20b%2Fc'],
    ['http://h/base/', '  ', 'http://h/base'],
    ['', 'x', null],
  ])('workspaceServerUrl(%j, %j)', (url, id, expected) => {
    expect(workspaceServerUrl(url, id)).toBe(expected);
  });

  it('normalizes directories', () => {
    expect(normalizeDirectoryPath('  C:\\work\\proj\\\\ ')).toBe('C:/work/proj');
  });
});

let server: RecordingServer;
beforeAll(async () => {
  server = await startRecordingServer();
});
afterAll(() => server.stop());
beforeEach(() => server.setHandler(() => ({ json: { ok: true } })));

const workspacesAnswer = {
  activeId: 'ws_active',
  items: [
    { id: 'ws_active', path: '/srv/active' },
    { id: 'ws_project', path: '/srv/other', opencode: { directory: '/home/me/project/' } },
  ],
};

describe('resolveServerScope', () => {
  const local = (extra: Partial<WorkspaceInfo> = {}): WorkspaceInfo => ({ id: 'local-1', workspaceType: 'local', path: '/home/me/project', ...extra });
  const engine = { running: true, runtime: 'direct', baseUrl: 'http://127.0.0.1:1', projectDir: null, hostname: null, port: null, opencodeUsername: 'u', opencodePassword: 'p', pid: null, lastStdout: null, lastStderr: null };

  it('picks the server workspace serving the folder even when another id is stored', async () => {
    server.setHandler(() => ({ json: workspacesAnswer }));
    const connection = workspaceConnectionOf(local({ tarnwellWorkspaceId: 'ws_active' }), engine);
    const scope = await resolveServerScope(connection, { running: true, remoteAccessEnabled: false, baseUrl: `${server.url}/`, clientToken: 'c', hostToken: 'h' });
    expect(scope).toEqual({ baseUrl: server.url, token: 'c', hostToken: 'h', source: 'local', workspaceId: 'ws_project' });
    expect(server.last().headers.authorization).toBe('Bearer c');
  });

  it('keeps the preferred id when the server cannot list its workspaces', async () => {
    server.setHandler(() => ({ status: 500, text: 'down' }));
    const connection = workspaceConnectionOf(local(), engine);
    const scope = await resolveServerScope(connection, { running: true, remoteAccessEnabled: false, baseUrl: server.url });
    expect(scope?.workspaceId).toBe('local-1');
  });

  it('uses a remote host, its worker id and its client token', async () => {
    server.setHandler(() => ({ json: workspacesAnswer }));
    const remote: WorkspaceInfo = {
      id: 'r1',
      workspaceType: 'remote',
      remoteType: 'tarnwell',
      baseUrl: `${server.url}/w/ws_active/opencode`,
      tarnwellHostUrl: `${server.url}/w/ws_active`,
      tarnwellToken: 'owner',
      tarnwellClientToken: 'client',
    };
    const scope = await resolveServerScope(workspaceConnectionOf(remote, null), null);
    expect(scope).toEqual({ baseUrl: server.url, token: 'client', hostToken: undefined, source: 'remote', workspaceId: 'ws_active' });
  });

  it('gives no scope to a plain OpenCode remote or without a connection', async () => {
    const remote: WorkspaceInfo = { id: 'r', workspaceType: 'remote', remoteType: 'opencode', baseUrl: 'http://oc' };
    const connection = workspaceConnectionOf(remote, null);
    expect(connection?.baseUrl).toBe('http://oc');
    await expect(resolveServerScope(connection, null)).resolves.toBeNull();
    await expect(resolveServerScope(null, null)).resolves.toBeNull();
  });
});

describe('connectRemoteServer', () => {
  it('checks health and the token, then picks the worker named in the URL', async () => {
    server.setHandler((request) => (request.rawPath.endsWith('/workspaces') ? { json: workspacesAnswer } : { json: { ok: true } }));
    const result = await connectRemoteServer({ hostUrl: `${server.url}/w/ws_project/`, token: ' tok ' });
    expect(result).toEqual({
      hostUrl: server.url,
      workspace: workspacesAnswer.items[1],
      opencodeBaseUrl: `${server.url}/w/ws_project/opencode`,
      directory: '/home/me/project/',
      auth: { token: 'tok', mode: 'tarnwell' },
    });
    expect(server.requests.slice(-2).map((r) => r.rawPath)).toEqual(['/w/ws_project/health', '/w/ws_project/workspaces']);
    expect(server.last().headers.authorization).toBe('Bearer tok');
  });

  it('matches a directory hint, else takes the first worker', async () => {
    server.setHandler((request) => (request.rawPath.endsWith('/workspaces') ? { json: workspacesAnswer } : { json: { ok: true } }));
    await expect(connectRemoteServer({ hostUrl: server.url, token: 't', directoryHint: '/home/me/project' })).resolves.toMatchObject({ workspace: { id: 'ws_project' } });
    await expect(connectRemoteServer({ hostUrl: server.url, token: 't', directoryHint: '/nowhere' })).resolves.toMatchObject({ workspace: { id: 'ws_active' } });
  });

  it.each([
    ['blank URL', { hostUrl: '  ', token: 't' }, () => ({ json: { ok: true } }), '请填写远程工作区地址。'],
    ['unhealthy', { token: 't' }, () => ({ json: { ok: false } }), 'Corvina 服务器健康检查未通过。'],
    ['token refused (403)', { token: 't' }, () => ({ status: 403, json: { message: 'forbidden' } }), 'Corvina 服务器拒绝了访问令牌。'],
    ['token refused (401, plain text)', { token: 't' }, () => ({ status: 401, text: 'no' }), 'Corvina 服务器拒绝了访问令牌。'],
    ['token missing (401)', {}, () => ({ status: 401, json: {} }), 'Corvina 服务器需要访问令牌。'],
    ['token missing, healthy host', {}, () => ({ json: { ok: true } }), 'Corvina 服务器需要访问令牌。'],
    ['other failure keeps its text', { token: 't' }, () => ({ status: 500, json: { message: 'exploded' } }), 'exploded'],
    [
      'unknown worker',
      { token: 't', workspaceId: 'ws_missing' },
      (r: { rawPath: string }) => (r.rawPath.endsWith('/workspaces') ? { json: workspacesAnswer } : { json: { ok: true } }),
      '在该主机上找不到这个 Corvina 工作区。',
    ],
    [
      'no worker',
      { token: 't' },
      (r: { rawPath: string }) => (r.rawPath.endsWith('/workspaces') ? { json: { items: [{ name: 'no id' }] } } : { json: { ok: true } }),
      'Corvina 服务器没有返回任何工作区。',
    ],
  ])('%s', async (_label, input, handler, message) => {
    server.setHandler(handler as never);
    await expect(connectRemoteServer({ hostUrl: server.url, ...input })).rejects.toThrow(message);
  });
});
