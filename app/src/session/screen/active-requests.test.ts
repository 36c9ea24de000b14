import { describe, expect, it } from 'vitest';

import type { PendingRequest } from '@/workspace/events/record-folds';
import { findActivePermission, findActiveQuestion, sessionSearchOrder } from './active-requests';

const sessions = [
  { id: 'root', parentID: null },
  { id: 'shown', parentID: 'root' },
  { id: 'child', parentID: 'shown' },
  { id: 'child2', parentID: 'shown' },
  { id: 'grandchild', parentID: 'child' },
  { id: 'other', parentID: null },
];

const request = (id: string, sessionID: string): PendingRequest => ({ id, sessionID, receivedAt: 1 });

describe('sessionSearchOrder', () => {
  it('lists the session, its descendants breadth first, then its ancestors', () => {
    expect(sessionSearchOrder(sessions, 'shown')).toEqual(['shown', 'child', 'child2', 'grandchild', 'root']);
  });

  it('stops on a parent cycle', () => {
    expect(sessionSearchOrder([{ id: 'a', parentID: 'b' }, { id: 'b', parentID: 'a' }], 'a')).toEqual(['a', 'b']);
  });
});

describe.each([
  ['findActivePermission', findActivePermission],
  ['findActiveQuestion', findActiveQuestion],
])('%s', (_name, find) => {
  it.each([
    ['no requests', [], 'shown', null],
    ['no session: the first request', [request('p1', 'other'), request('p2', 'shown')], null, 'p1'],
    ["the child's request when the shown session has none", [request('p1', 'other'), request('p2', 'grandchild'), request('p3', 'child2')], 'shown', 'p3'],
    ["the shown session's own request wins over a child's", [request('p1', 'child'), request('p2', 'shown')], 'shown', 'p2'],
    ["a descendant's request wins over an ancestor's", [request('p1', 'root'), request('p2', 'grandchild')], 'shown', 'p2'],
    ["an ancestor's request when nothing below has one", [request('p1', 'other'), request('p2', 'root')], 'shown', 'p2'],
    ['an unrelated session gives none', [request('p1', 'other')], 'shown', null],
  ])('%s', (_case, requests, sessionId, expected) => {
    expect(find(sessions, requests, sessionId)?.id ?? null).toBe(expected);
  });
});
