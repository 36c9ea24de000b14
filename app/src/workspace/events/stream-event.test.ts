// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { eventSessionId, normalizeStreamEvent } from './stream-event';

describe('normalizeStreamEvent', () => {
  it.each([
    ['sync envelope, ".1" dropped', { type: 'sync', name: 'message.part.delta.1', data: { delta: 'a' } }, { type: 'message.part.delta', properties: { delta: 'a' } }],
    ['sync envelope without suffix', { type: 'sync', name: 'session.idle', data: { sessionID: 's' } }, { type: 'session.idle', properties: { sessionID: 's' } }],
    ['plain event', { type: 'session.idle', properties: { sessionID: 's' } }, { type: 'session.idle', properties: { sessionID: 's' } }],
    ['payload wrapper', { payload: { type: 'todo.updated', properties: { todos: [] } } }, { type: 'todo.updated', properties: { todos: [] } }],
  ])('%s', (_name, item, want) => {
    expect(normalizeStreamEvent(item)).toEqual(want);
  });

  it.each([
    ['null', null],
    ['string', 'message.part.delta'],
    ['array', [{ type: 'x', properties: {} }]],
    ['sync without data', { type: 'sync', name: 'session.idle' }],
    ['sync with blank name', { type: 'sync', name: '', data: {} }],
    ['type without properties', { type: 'session.idle' }],
    ['payload without type', { payload: { properties: {} } }],
  ])('drops %s', (_name, item) => {
    expect(normalizeStreamEvent(item)).toBeNull();
  });
});

describe('eventSessionId', () => {
  it.each([
    [{ sessionID: 'a', info: { sessionID: 'b' } }, 'a'],
    [{ info: { sessionID: 'b' }, part: { sessionID: 'c' } }, 'b'],
    [{ part: { sessionID: 'c' } }, 'c'],
    [{ sessionID: 42 }, ''],
    ['not an object', ''],
  ])('%j -> %s', (properties, want) => {
    expect(eventSessionId({ type: 'x', properties })).toBe(want);
  });
});
