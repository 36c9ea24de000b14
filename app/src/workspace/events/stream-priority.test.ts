// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { StreamMessage } from './message-folds';
import {
  chooseFlushStrategy,
  clearStreamRecords,
  flushModeForEvent,
  isPriorityTextDelta,
  liveTail,
  queuedPartKey,
  recordStreamArrival,
  recordStreamFlush,
  streamFlushStats,
  type StreamPriorityRecord,
} from './stream-priority';

const ids = { sessionID: 's', messageID: 'm', partID: 'p' };

describe('priority records', () => {
  it('keep the last 200 entries', () => {
    let records: StreamPriorityRecord[] = [];
    for (let i = 0; i < 205; i++) records = recordStreamArrival(records, ids, i);
    expect(records).toHaveLength(200);
    expect(records[0].arrivalAt).toBe(5);
  });

  it('stamp the oldest unflushed record of the part and compute stats', () => {
    let records = recordStreamArrival([], ids, 0);
    records = recordStreamArrival(records, ids, 10);
    records = recordStreamArrival(records, { ...ids, partID: 'other' }, 10);
    const flushed = recordStreamFlush(recordStreamFlush(records, ids, 5), ids, 40);
    expect(flushed.map((r) => r.flushAt)).toEqual([5, 40, null]);
    expect(streamFlushStats(flushed, ids)).toEqual({ count: 2, avgArrivalToFlushMs: 17.5, sameFrameFlushCount: 1 });
    expect(recordStreamFlush(flushed, ids, 99)).toBe(flushed);
  });

  it('clear a session by trimmed id and ignore a blank one', () => {
    const records = recordStreamArrival(recordStreamArrival([], ids, 0), { ...ids, sessionID: 't' }, 0);
    expect(clearStreamRecords(records, ' s ').map((r) => r.sessionID)).toEqual(['t']);
    expect(clearStreamRecords(records, '  ')).toBe(records);
  });

  it.each([
    [null, 'microtask'],
    [{ count: 0, avgArrivalToFlushMs: 9, sameFrameFlushCount: 0 }, 'microtask'],
    [{ count: 10, avgArrivalToFlushMs: 2.5, sameFrameFlushCount: 0 }, 'hybrid'],
    [{ count: 10, avgArrivalToFlushMs: 1, sameFrameFlushCount: 3 }, 'hybrid'],
    [{ count: 10, avgArrivalToFlushMs: 1, sameFrameFlushCount: 2 }, 'microtask'],
  ])('strategy of %j is %s', (stats, want) => {
    expect(chooseFlushStrategy(stats)).toBe(want);
  });
});

describe('flushModeForEvent', () => {
  it.each<[string, object, string | null, boolean, string]>([
    ['session.status', { sessionID: 'other' }, 's', false, 'animation-frame'],
    ['session.status', { sessionID: 'other' }, 's', true, 'microtask'],
    ['session.status', { sessionID: 's' }, 's', false, 'microtask'],
    ['message.part.delta', { sessionID: 'other' }, 's', false, 'microtask'],
    ['todo.updated', { sessionID: 's' }, null, false, 'animation-frame'],
  ])('%s %j active %s hidden %s -> %s', (type, properties, active, hidden, want) => {
    expect(flushModeForEvent({ type, properties }, active, hidden)).toBe(want);
  });
});

const msg = (id: string, role: string, parts: Array<[string, string]>): StreamMessage => ({
  info: { id, role, time: { created: 1 } },
  parts: parts.map(([pid, type]) => ({ id: pid, type })),
});

describe('liveTail and isPriorityTextDelta', () => {
  const reply = [msg('u', 'user', [['x', 'text']]), msg('a', 'assistant', [['t1', 'text'], ['tool', 'tool'], ['t2', 'text']])];
  const delta = (partID: string, extra: object = {}) => ({
    type: 'message.part.delta',
    properties: { sessionID: 's', messageID: 'a', partID, field: 'text', delta: 'x', ...extra },
  });

  it('finds the last text part of the newest reply, none after a user message', () => {
    expect(liveTail(reply)).toEqual({ messageID: 'a', partID: 't2' });
    expect(liveTail([...reply, msg('u2', 'user', [])])).toBeNull();
  });

  it.each<[string, ReturnType<typeof delta>, string | null, StreamMessage[], string[], boolean]>([
    ['the live tail', delta('t2'), 's', reply, [], true],
    ['another session', delta('t2'), 'other', reply, [], false],
    ['a reasoning field', delta('t2', { field: 'reasoning' }), 's', reply, [], false],
    ['an empty delta', delta('t2', { delta: '' }), 's', reply, [], false],
    ['a known non-text part', delta('tool'), 's', reply, [], false],
    ['an older text part', delta('t1'), 's', reply, [], false],
    ['an older text part announced in this flush', delta('t1'), 's', reply, [queuedPartKey('a', 't1')], true],
    ['anything while there is no tail', delta('new'), 's', [msg('a', 'assistant', [])], [], true],
  ])('%s', (_name, event, active, messages, queued, want) => {
    expect(isPriorityTextDelta(event, active, messages, new Set(queued))).toBe(want);
  });
});
