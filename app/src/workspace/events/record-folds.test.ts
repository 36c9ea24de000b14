// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  normalizeSessionStatus,
  removePendingRequest,
  removeSession,
  sessionFromEvent,
  todosFromToolPart,
  upsertPendingRequest,
  upsertSession,
  type PendingRequest,
} from './record-folds';

describe('sessions', () => {
  const list = [
    { id: 'a', title: 'A', time: { created: 1, updated: 30 } },
    { id: 'b', title: 'B', time: { created: 2, updated: 20 } },
  ];

  it('appends a new session, newest first', () => {
    expect(upsertSession(list, { id: 'c', time: { created: 40 } }).map((s) => s.id)).toEqual(['c', 'a', 'b']);
  });

  it('merges an existing session, time field by field, and re-sorts', () => {
    const next = upsertSession(list, { id: 'b', time: { updated: 50 } });
    expect(next.map((s) => s.id)).toEqual(['b', 'a']);
    expect(next[0]).toEqual({ id: 'b', title: 'B', time: { created: 2, updated: 50 } });
  });

  it('removes by id and keeps the list when the id is unknown', () => {
    expect(removeSession(list, 'a').map((s) => s.id)).toEqual(['b']);
    expect(removeSession(list, 'zz')).toBe(list);
  });

  it.each([
    [{ info: { id: ' s1 ', title: 'x' } }, { id: 's1', title: 'x' }],
    [{ sessionID: ' s2 ' }, { id: 's2' }],
    [{ info: { id: '  ' } }, null],
    ['nope', null],
  ])('session record of %j', (props, want) => {
    expect(sessionFromEvent(props)).toEqual(want);
  });
});

describe('pending requests', () => {
  const list: PendingRequest[] = [{ id: 'r1', sessionID: 's1', receivedAt: 5, permission: 'bash' }];

  it('upserts by id keeping the first receivedAt', () => {
    expect(upsertPendingRequest(list, { id: 'r1', sessionID: 's1', permission: 'edit' }, 99)).toEqual([{ id: 'r1', sessionID: 's1', receivedAt: 5, permission: 'edit' }]);
    expect(upsertPendingRequest(list, { id: 'r2', sessionID: 's1' }, 99)?.[1]).toEqual({ id: 'r2', sessionID: 's1', receivedAt: 99 });
  });

  it.each([[{ id: ' ', sessionID: 's' }], [{ id: 'r', sessionID: '' }], [null]])('refuses a request without id or session: %j', (request) => {
    expect(upsertPendingRequest(list, request, 1)).toBeNull();
  });

  it.each<[string, unknown, number]>([
    ['by requestID', { requestID: ' r1 ' }, 0],
    ['by id', { id: 'r1', sessionID: 's1' }, 0],
    ['not when another session is named', { requestID: 'r1', sessionID: 's2' }, 1],
    ['not without id', { sessionID: 's1' }, 1],
  ])('removes %s', (_name, props, left) => {
    expect(removePendingRequest(list, props)).toHaveLength(left);
  });
});

describe('normalizeSessionStatus', () => {
  it.each([
    ['idle', 'idle'],
    [' ', 'idle'],
    [{ type: 'busy' }, 'running'],
    [{}, 'idle'],
    [{ type: 'retry', attempt: 2, message: 'x', next: 1 }, 'retry'],
    ['Running', 'running'],
    ['FAILED', 'error'],
    ['compacting', 'running'],
    [3, null],
    [null, null],
  ])('%j -> %s', (status, want) => {
    expect(normalizeSessionStatus(status)).toBe(want);
  });
});

describe('todosFromToolPart', () => {
  const todo = { id: 't1', content: 'Write tests', status: 'pending', priority: 'high' };
  const tool = (state: object, extra: object = {}) => ({ type: 'tool', tool: 'TodoWrite', state, ...extra });

  it.each([
    ['input', tool({ input: { todos: [todo] } })],
    ['state metadata', tool({ input: {}, metadata: { todos: [todo] } })],
    ['part metadata', tool({ input: {} }, { metadata: { todos: [todo] } })],
    ['JSON output', tool({ input: {}, output: JSON.stringify([todo]) })],
  ])('reads to-dos from %s', (_name, part) => {
    expect(todosFromToolPart(part)).toEqual([todo]);
  });

  it.each([
    ['another tool', { type: 'tool', tool: 'read', state: { input: { todos: [todo] } } }],
    ['a text part', { type: 'text', tool: 'todowrite' }],
    ['output that is not JSON', tool({ output: 'done' })],
    ['JSON that is not an array', tool({ output: '{"a":1}' })],
  ])('none from %s', (_name, part) => {
    expect(todosFromToolPart(part)).toBeNull();
  });
});
