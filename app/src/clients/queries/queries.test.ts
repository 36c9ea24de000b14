// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import type { WorkspaceInfo } from '../native/types';
import type { WorkspaceConnection } from '../workspace-connection';
import { listScheduledJobRunsPage, normalizeTodos, sortSessionsByRecent, stampReceived } from './helpers';
import { adminSkillMarketQueryKey, messagesPageQueryKey, scopeTail, serverMcpQueryKey, sessionsQueryKey, tokenFingerprint } from './keys';
import { loadMessagingOverview, providerStateQuery } from './options';

const workspace: WorkspaceInfo = { id: 'w1', workspaceType: 'local', path: '/p' };
const connection: WorkspaceConnection = { workspace, baseUrl: 'http://oc', directory: '/p', auth: null };

describe('keys', () => {
  it('end with the connection tail', () => {
    expect(sessionsQueryKey(connection)).toEqual(['desktop', 'sessions', 'w1', 'http://oc', '/p']);
    expect(sessionsQueryKey(null)).toEqual(['desktop', 'sessions', 'none', '', '']);
    expect(messagesPageQueryKey(connection, 's1')).toEqual(['desktop', 'messages', 'w1', 's1', 'http://oc', '/p', 120]);
  });

  it('keep two servers with different tokens apart', () => {
    const a = serverMcpQueryKey(connection, { running: true, remoteAccessEnabled: false, baseUrl: 'http://s', clientToken: 'one' });
    const b = serverMcpQueryKey(connection, { running: true, remoteAccessEnabled: false, baseUrl: 'http://s', clientToken: 'two' });
    expect(a).not.toEqual(b);
    expect(scopeTail(null, null)).toEqual(['none', 'none', 'none', '', '', '', '', '', '', '', '', '']);
  });

  it.each([
    ['', 'anon'],
    ['   ', 'anon'],
    ['a', (0xe40c292c >>> 0).toString(36)],
    [' a ', (0xe40c292c >>> 0).toString(36)],
  ])('fingerprint of %j', (token, expected) => {
    expect(tokenFingerprint(token)).toBe(expected);
  });

  it('never holds an admin token in plain form', () => {
    const key = adminSkillMarketQueryKey(' http://admin/ ', 'secret-token');
    expect(key).toEqual(['desktop', 'admin-skill-market', 'http://admin/', tokenFingerprint('secret-token')]);
    expect(JSON.stringify(key)).not.toContain('secret-token');
    expect(tokenFingerprint('秘密')).toMatch(/^[0-9a-z]+$/);
  });
});

describe('helpers', () => {
  it('sorts sessions by their latest activity without touching the input', () => {
    const sessions = [{ id: 'a', time: { created: 5 } }, { id: 'b', time: { created: 1, updated: 9 } }, { id: 'c' }];
    expect(sortSessionsByRecent(sessions).map((s) => s.id)).toEqual(['b', 'a', 'c']);
    expect(sessions[0].id).toBe('a');
  });

  it('normalizes todos', () => {
    expect(normalizeTodos([{ title: ' Write tests ' }, null, { id: ' t2 ', content: 'x', status: 'done', priority: 'high' }])).toEqual([
      { id: 'todo-0-pending-normal-Write tests', content: 'Write tests', status: 'pending', priority: 'normal' },
      { id: 'todo-1-pending-normal-item', content: '', status: 'pending', priority: 'normal' },
      { id: 't2', content: 'x', status: 'done', priority: 'high' },
    ]);
    expect(normalizeTodos('nope')).toEqual([]);
  });

  it('stamps entries with when they were first received', () => {
    const first = stampReceived<{ id: string }>([{ id: 'a' }], [], 100);
    expect(stampReceived<{ id: string }>([{ id: 'a' }, { id: 'b' }], first, 200)).toEqual([
      { id: 'a', receivedAt: 100 },
      { id: 'b', receivedAt: 200 },
    ]);
  });
});

let server: RecordingServer;
beforeAll(async () => {
  server = await startRecordingServer();
});
afterAll(() => server.stop());

describe('server-backed definitions', () => {
  const scope = () => ({ baseUrl: server.url, token: 't', workspaceId: 'w', source: 'local' as const });

  it('reports more runs to come when a page is full and the answer says nothing', async () => {
    server.setHandler(() => ({ json: { runs: Array.from({ length: 50 }, (_, i) => ({ id: i })) } }));
    const page = await listScheduledJobRunsPage(scope(), 'job', 50, 0);
    expect(page).toMatchObject({ hasMore: true, nextOffset: 50, total: 51, offset: 0, limit: 50 });
    server.setHandler(() => ({ json: { runs: [{ id: 1 }], hasMore: false, total: 7 } }));
    await expect(listScheduledJobRunsPage(scope(), 'job', 50, 6)).resolves.toMatchObject({ hasMore: false, nextOffset: null, total: 7 });
  });

  it('keeps bindings and identities when the health probe fails', async () => {
    server.setHandler((request) => {
      if (request.rawPath.endsWith('/relaywick/health')) return { status: 503, text: 'down' };
      if (request.rawPath.endsWith('/identities/wechat')) return { status: 500, json: { message: 'wechat broke', token: 'x' } };
      if (request.rawPath.endsWith('/config')) return { json: { tarnwell: { messaging: { enabled: true } } } };
      return { json: { items: [{ id: request.rawPath }] } };
    });
    const overview = await loadMessagingOverview(scope());
    expect(overview.health).toBeNull();
    expect(overview.healthError).toBe('Request failed (503)');
    expect(overview.messagingEnabled).toBe(true);
    expect(overview.bindings).toEqual([{ id: '/workspace/w/relaywick/bindings' }]);
    expect(overview.channels.feishu.items).toHaveLength(1);
    expect(overview.channels.wechat).toEqual({ items: [], error: 'wechat broke' });
  });

  it('falls back to the configured providers and drops disabled ones', async () => {
    const oc: WorkspaceConnection = { workspace, baseUrl: server.url, directory: '/p', auth: null };
    server.setHandler((request) => {
      if (request.rawPath === '/config') return { json: { disabled_providers: [' off ', ''] } };
      if (request.rawPath === '/provider') return { status: 404, text: 'not here' };
      if (request.rawPath === '/config/providers') return { json: { providers: [{ id: 'on', models: {} }, { id: 'off', models: {} }], default: { on: 'm', off: 'n' } } };
      return { status: 404 };
    });
    const options = providerStateQuery(oc);
    const state = await (options.queryFn as () => Promise<unknown>)();
    expect(state).toEqual({ all: [{ id: 'on', models: {} }], connected: [], default: { on: 'm' } });
  });
});
