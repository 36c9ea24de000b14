// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { coalesceStreamEvents, eventCoalesceKey } from './coalesce';
import type { StreamEvent } from './stream-event';

const delta = (text: string, partID = 'p1', field = 'text'): StreamEvent => ({
  type: 'message.part.delta',
  properties: { sessionID: 's', messageID: 'm', partID, field, delta: text },
});
const snapshot = (text: string, id = 'p1'): StreamEvent => ({
  type: 'message.part.updated',
  properties: { sessionID: 's', part: { id, sessionID: 's', messageID: 'm', type: 'text', text }, time: 1 },
});
const ev = (type: string, properties: unknown): StreamEvent => ({ type, properties });

describe('eventCoalesceKey', () => {
  it.each([
    [ev('permission.asked', { sessionID: 's', id: 'r' }), 'permissions:s:r'],
    [ev('permission.replied', { sessionID: 's', requestID: 'r' }), 'permissions:s:r'],
    [ev('permission.replied', {}), 'permissions'],
    [ev('question.rejected', 'x'), 'questions'],
    [ev('todo.updated', { sessionID: 's' }), 'todo.updated:s'],
    [ev('todo.updated', {}), null],
    [ev('session.updated', { info: { id: ' s1 ' } }), 'session.updated:s1'],
    [ev('session.created', { sessionID: 's2' }), 'session.created:s2'],
    [ev('message.updated', { info: { id: 'm' } }), 'message.updated:m'],
    [ev('message.removed', { sessionID: 's' }), null],
    [snapshot('x'), 'message.part.updated:s\u0000m\u0000p1'],
    [delta('x'), 'message.part.delta:s:m:p1:text'],
    [ev('message.part.removed', { sessionID: 's', messageID: 'm', partID: 'p' }), 'message.part.removed:s:m:p'],
    [ev('session.status', { sessionID: 's', status: { type: 'busy' } }), 'session.status:s'],
    [ev('command.executed', { sessionID: 's', messageID: 'm' }), 'command.executed:s:m'],
    [ev('mcp.tools.changed', { server: 'git' }), 'mcp.tools.changed:git'],
    [ev('mcp.tools.changed', {}), 'mcp.tools.changed'],
    [ev('file.edited', { file: 'a' }), null],
    [ev('session.idle', null), null],
  ])('%j -> %s', (event, want) => {
    expect(eventCoalesceKey(event)).toBe(want);
  });
});

const texts = (events: StreamEvent[]) =>
  events.map((e) => {
    const p = e.properties as Record<string, any>;
    return e.type === 'message.part.delta' ? `delta:${p.partID}:${p.delta}` : e.type === 'message.part.updated' ? `snap:${p.part.id}:${p.part.text}` : e.type;
  });

describe('coalesceStreamEvents', () => {
  it.each<[string, StreamEvent[], string[]]>([
    ['three deltas fold into one append', [delta('a'), delta('b'), delta('c')], ['delta:p1:abc']],
    ['a snapshot drops the deltas it already holds', [delta('a'), delta('b'), snapshot('ab'), delta('c')], ['snap:p1:ab', 'delta:p1:c']],
    ['burst: snapshot after all deltas leaves only the snapshot', [delta('a'), delta('b'), delta('c'), snapshot('abc')], ['snap:p1:abc']],
    ['a later snapshot supersedes an earlier one and its deltas', [snapshot('a'), delta('b'), snapshot('abc')], ['snap:p1:abc']],
    ['other parts keep their deltas and order', [delta('a', 'p1'), delta('x', 'p2'), snapshot('a', 'p1'), delta('y', 'p2')], ['delta:p2:x', 'snap:p1:a', 'delta:p2:y']],
    ['deltas of one part split by another event do not jump', [delta('a'), ev('session.status', { sessionID: 's', status: 'busy' }), delta('b')], ['delta:p1:a', 'session.status', 'delta:p1:b']],
    ['different fields never merge', [delta('a'), delta('b', 'p1', 'reasoning')], ['delta:p1:a', 'delta:p1:b']],
    ['events without key are all kept', [ev('file.edited', {}), ev('file.edited', {})], ['file.edited', 'file.edited']],
  ])('%s', (_name, events, want) => {
    expect(texts(coalesceStreamEvents(events))).toEqual(want);
  });

  it('permission asked then replied collapse into the reply', () => {
    const asked = ev('permission.asked', { sessionID: 's', id: 'r', permission: 'bash' });
    const replied = ev('permission.replied', { sessionID: 's', requestID: 'r', reply: 'once' });
    expect(coalesceStreamEvents([asked, replied])).toEqual([replied]);
  });

  it('a merged delta keeps the later properties and concatenates text without touching the input', () => {
    const first = delta('a');
    const input = [first, delta('b')];
    const [merged] = coalesceStreamEvents(input);
    expect(merged.properties).toEqual({ sessionID: 's', messageID: 'm', partID: 'p1', field: 'text', delta: 'ab' });
    expect(first.properties).toMatchObject({ delta: 'a' });
    expect(input).toHaveLength(2);
  });

  it('a run of deltas merges once: later properties win, text concatenated in order, inputs untouched', () => {
    const input = [delta('a'), { ...delta('b'), properties: { ...(delta('b').properties as object), time: 2 } }, delta('c')];
    const copy = structuredClone(input);
    const [merged, ...rest] = coalesceStreamEvents(input);
    expect(rest).toEqual([]);
    expect(merged.properties).toEqual({ sessionID: 's', messageID: 'm', partID: 'p1', field: 'text', delta: 'abc', time: 2 });
    expect(input).toEqual(copy);
  });
});
