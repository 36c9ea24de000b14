// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { messagesPageQueryKey, opencodeConfigQueryKey, permissionsQueryKey, queryKeys, sessionsQueryKey, sessionTodosQueryKey } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { isResyncedQueryKey, statusResyncEvents } from './stream-resync';

const conn = { workspace: { id: 'w1' }, baseUrl: 'http://a', directory: '/p', auth: null } as WorkspaceConnection;
const moved = { ...conn, baseUrl: 'http://b' } as WorkspaceConnection;

describe('isResyncedQueryKey', () => {
  it.each<[string, readonly unknown[], boolean]>([
    ['sessions', sessionsQueryKey(conn), true],
    ['messages of any session and page size', messagesPageQueryKey(conn, 's9', 40), true],
    ['to-dos', sessionTodosQueryKey(conn, 's9'), true],
    ['permissions', permissionsQueryKey(conn), true],
    ['another address', sessionsQueryKey(moved), false],
    ['messages at another address', messagesPageQueryKey(moved, 's9'), false],
    ['configuration is not stream data', opencodeConfigQueryKey(conn), false],
    ['engine information', queryKeys.engine, false],
  ])('%s -> %s', (_name, key, want) => {
    expect(isResyncedQueryKey(key, conn)).toBe(want);
  });
});

describe('statusResyncEvents', () => {
  it('folds busy sessions and ends the runs the server no longer reports', () => {
    const events = statusResyncEvents({ s1: { type: 'busy' }, s2: { type: 'idle' }, s4: { type: 'retry', attempt: 1 } }, ['s1', 's3', 's3', '']);
    expect(events).toEqual([
      { type: 'session.status', properties: { sessionID: 's1', status: { type: 'busy' } } },
      { type: 'session.status', properties: { sessionID: 's4', status: { type: 'retry', attempt: 1 } } },
      { type: 'session.status', properties: { sessionID: 's3', status: { type: 'idle' } } },
    ]);
  });

  it('an empty answer ends every known run', () => {
    expect(statusResyncEvents({}, ['a']).map((e) => (e.properties as { sessionID: string }).sessionID)).toEqual(['a']);
  });
});
