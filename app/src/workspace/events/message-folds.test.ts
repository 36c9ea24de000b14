// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { changedPlaces } from '../../lib/map-changed';
import { appendPartDelta, asMessageList, removeMessage, removePart, upsertMessageInfo, upsertPart, type StreamMessage, type StreamPart } from './message-folds';

const text = (id: string, value: string, messageID = 'm1'): StreamPart => ({ id, messageID, sessionID: 's', type: 'text', text: value });
const msg = (id: string, created: number, parts: StreamPart[] = [], role = 'assistant'): StreamMessage => ({
  info: { id, sessionID: 's', role, time: { created } },
  parts,
});
const ids = (list: readonly StreamMessage[]) => list.map((m) => `${m.info.id}[${m.parts.map((p) => `${p.id}=${p.text ?? ''}`).join(',')}]`);

describe('upsertMessageInfo', () => {
  it('adds a new message without parts, sorted by created time then id', () => {
    const list = [msg('m1', 10), msg('m3', 30)];
    expect(ids(upsertMessageInfo(list, { id: 'm2', time: { created: 30 } }))).toEqual(['m1[]', 'm2[]', 'm3[]']);
  });

  it('gives an existing message the new info, keeps its parts and copies only that message', () => {
    const list = [msg('m0', 1), msg('m1', 10, [text('p1', 'hi')])];
    const info = { id: 'm1', role: 'assistant', time: { created: 10, completed: 20 } };
    const next = upsertMessageInfo(list, info);
    expect(next[1].info).toEqual(info);
    expect(next[1].parts).toBe(list[1].parts);
    expect(next[0]).toBe(list[0]);
  });
});

describe('upsertPart', () => {
  const base = [msg('m1', 10, [text('p1', 'ab')]), msg('m2', 20)];

  it.each<[string, StreamPart, string, string[]]>([
    ['appends a new part sorted by id', text('p0', 'z'), '', ['m1[p0=z,p1=ab]', 'm2[]']],
    ['replaces an existing part', text('p1', 'abc'), '', ['m1[p1=abc]', 'm2[]']],
    ['appends a delta the stored text lacks', text('p1', 'stale'), 'c', ['m1[p1=abc]', 'm2[]']],
    ['takes the event text when the stored text already ends with the delta', text('p1', 'abX'), 'b', ['m1[p1=abX]', 'm2[]']],
  ])('%s', (_name, part, delta, want) => {
    expect(ids(upsertPart(base, part, delta))).toEqual(want);
  });

  it('creates a placeholder assistant message for an unknown message', () => {
    const next = upsertPart(base, text('q1', 'hey', 'm9'), '', 15);
    expect(ids(next)).toEqual(['m1[p1=ab]', 'm9[q1=hey]', 'm2[]']);
    expect(next[1].info).toMatchObject({ id: 'm9', sessionID: 's', role: 'assistant', time: { created: 15 }, cost: 0, tokens: { cache: { read: 0, write: 0 } } });
  });

  it('keeps untouched messages by identity and returns the same list for the same part object', () => {
    const next = upsertPart(base, text('p1', 'abc'));
    expect(next[1]).toBe(base[1]);
    expect(upsertPart(base, base[0].parts[0])).toBe(base);
  });
});

describe('appendPartDelta', () => {
  const base = [msg('m1', 10, [text('p1', 'ab'), { id: 'p2', type: 'tool', state: { status: 'running' } }])];

  it('appends to the field and copies only the path to it', () => {
    const next = appendPartDelta(base, { messageID: 'm1', partID: 'p1', field: 'text', delta: 'c' });
    expect(next[0].parts[0].text).toBe('abc');
    expect(next[0].parts[1]).toBe(base[0].parts[1]);
    expect(base[0].parts[0].text).toBe('ab');
  });

  it('starts an absent field from empty text', () => {
    const next = appendPartDelta(base, { messageID: 'm1', partID: 'p2', field: 'output', delta: 'ok' });
    expect(next[0].parts[1].output).toBe('ok');
  });

  it.each([
    ['missing message', { messageID: 'mx', partID: 'p1', field: 'text', delta: 'c' }],
    ['missing part', { messageID: 'm1', partID: 'px', field: 'text', delta: 'c' }],
    ['non-text field', { messageID: 'm1', partID: 'p2', field: 'state', delta: 'c' }],
    ['empty delta', { messageID: 'm1', partID: 'p1', field: 'text', delta: '' }],
  ])('leaves the list untouched on %s', (_name, ref) => {
    expect(appendPartDelta(base, ref)).toBe(base);
  });
});

describe('removals', () => {
  const base = [msg('m1', 10, [text('p1', 'a'), text('p2', 'b')]), msg('m2', 20)];
  it('remove a message or a part by id', () => {
    expect(ids(removeMessage(base, 'm2'))).toEqual(['m1[p1=a,p2=b]']);
    expect(ids(removePart(base, 'm1', 'p1'))).toEqual(['m1[p2=b]', 'm2[]']);
  });
  it('return the same list when there is nothing to remove', () => {
    expect(removeMessage(base, 'mx')).toBe(base);
    expect(removePart(base, 'm1', 'px')).toBe(base);
    expect(removePart(base, 'mx', 'p1')).toBe(base);
  });
});

describe('asMessageList', () => {
  it.each([
    [undefined, 0],
    [[{ info: { id: 'a' }, parts: [] }], 1],
    [[{ id: 'a' }], 0],
    [{ info: {} }, 0],
  ])('%j -> %i entries', (value, want) => {
    expect(asMessageList(value)).toHaveLength(want);
  });
});

describe('the folds note the message they replace', () => {
  // A wrong note would hide a changed message from the timeline: each is checked against comparing the lists.
  const list = [msg('m0', 1), msg('m1', 10, [text('p1', 'hi')]), msg('m2', 20, [text('p1', 'yo', 'm2')])];
  it.each<[string, (l: readonly StreamMessage[]) => readonly StreamMessage[], number[]]>([
    ['a text delta', (l) => appendPartDelta(l, { messageID: 'm1', partID: 'p1', field: 'text', delta: '!' }), [1]],
    ['a part updated', (l) => upsertPart(l, text('p1', 'yo!', 'm2'), '!'), [2]],
    ['a part added', (l) => upsertPart(l, text('p2', 'new')), [1]],
    ['new info', (l) => upsertMessageInfo(l, { id: 'm0', role: 'assistant', time: { created: 1, completed: 2 } }), [0]],
    ['a part removed', (l) => removePart(l, 'm2', 'p1'), [2]],
  ])('%s', (_name, fold, places) => {
    const next = fold(list);
    const compared = next.flatMap((message, i) => (message === list[i] ? [] : [i]));
    expect(compared).toEqual(places);
    expect(changedPlaces(list, next, 4)).toEqual(places);
    // Two folds in a row: the notes chain back to the first list.
    const again = appendPartDelta(next, { messageID: 'm0', partID: 'none', field: 'text', delta: 'x' });
    expect(again).toBe(next);
    const twice = upsertMessageInfo(next, { id: 'm0', role: 'assistant', time: { created: 1, completed: 3 } });
    expect(changedPlaces(list, twice, 4)).toEqual([...new Set([0, ...places])].sort());
  });
});
