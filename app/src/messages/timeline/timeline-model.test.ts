// @vitest-environment node
import { describe, expect, it } from 'vitest';

import type { ErrorTurn } from '@/core/store/app-store';
import { appendPartDelta, removeMessage, removePart, upsertMessageInfo, upsertPart, type StreamMessage } from '../../workspace/events/message-folds';
import type { TimelineMessage } from './message-plans';
import { nextTimelineModel, type TimelineModelState } from './timeline-model';
import type { TimelineBlock } from './timeline-blocks';
import type { TimelineEntry } from './timeline-rows';
import { nextEntries } from './use-timeline-entries';

const S = 's1';
const textPart = (messageID: string, id: string, text: string) => ({ id, messageID, sessionID: S, type: 'text', text });
const toolPart = (messageID: string, id: string, name: string) => ({ id, messageID, sessionID: S, type: 'tool', tool: name, state: { status: 'completed', input: {} } });
const info = (id: string, role: string, created: number, done = true) => ({ id, sessionID: S, role, time: done ? { created, completed: created + 1 } : { created } });

/** u1 a1 (text), u2 s1 s2 (tool calls only: one cluster), u3 a3 (streaming). */
function session(): TimelineMessage[] {
  return [
    { info: info('u1', 'user', 10), parts: [textPart('u1', 'p1', 'first question')] },
    { info: info('a1', 'assistant', 11), parts: [textPart('a1', 'p1', 'first answer'), textPart('a1', 'p2', ' continued')] },
    { info: info('u2', 'user', 20), parts: [textPart('u2', 'p1', 'run the tests')] },
    { info: info('s1', 'assistant', 21), parts: [toolPart('s1', 'p1', 'bash')] },
    { info: info('s2', 'assistant', 22), parts: [toolPart('s2', 'p1', 'read')] },
    { info: info('u3', 'user', 30), parts: [textPart('u3', 'p1', 'explain')] },
    { info: info('a3', 'assistant', 31, false), parts: [textPart('a3', 'p5', 'The queue')] },
  ];
}

const model = (previous: TimelineModelState | null, messages: readonly TimelineMessage[], showThinking = true) =>
  nextTimelineModel(previous, { messages, sessionId: S, activeRunSessionId: S, showThinking, suppressQuestion: false });

const blockIds = (block: TimelineBlock) => (block.kind === 'message' ? [block.messageId] : block.messageIds);
const blockOf = (state: TimelineModelState, id: string) => state.blocks.find((block) => blockIds(block).includes(id));
/** What the rows draw, without identities. */
const shape = (state: TimelineModelState) => JSON.parse(JSON.stringify(state.blocks));

type Fold = (list: readonly StreamMessage[]) => readonly StreamMessage[];

// Each fold, the messages whose objects (in the list and in the model) must be new; every other message keeps its objects.
const cases: [string, Fold, string[]][] = [
  ['a text delta of the streaming reply', (l) => appendPartDelta(l, { messageID: 'a3', partID: 'p5', field: 'text', delta: ' folds' }), ['a3']],
  ['a delta to an earlier, finished message', (l) => appendPartDelta(l, { messageID: 'a1', partID: 'p2', field: 'text', delta: '!' }), ['a1']],
  ['a part arriving out of order (its id sorts first)', (l) => upsertPart(l, textPart('a3', 'p1', 'Before: ')), ['a3']],
  ['a new part of a step-only message', (l) => upsertPart(l, toolPart('s1', 'p2', 'grep')), ['s1']],
  ['a part removed', (l) => removePart(l, 'a1', 'p2'), ['a1']],
  ['a message removed from the middle', (l) => removeMessage(l, 'a1'), []],
  ['a step-only message removed from its cluster', (l) => removeMessage(l, 's2'), []],
  ['the reply finishes', (l) => upsertMessageInfo(l, info('a3', 'assistant', 31)), ['a3']],
  ['the same info again', (l) => upsertMessageInfo(l, info('a1', 'assistant', 11)), []],
  ['a new prompt after the reply', (l) => upsertMessageInfo(l, info('u4', 'user', 40)), []],
  ['earlier messages loaded above', (l) => [{ info: info('u0', 'user', 1), parts: [textPart('u0', 'p1', 'hello')] }, ...l], ['u0']],
  ['a step-only message joins the cluster', (l) => upsertPart(upsertMessageInfo(l, info('s3', 'assistant', 23)), toolPart('s3', 'p1', 'glob')), []],
  ['a step-only message gets text (it leaves its cluster for a block of its own)', (l) => upsertPart(l, textPart('s2', 'p2', 'found it')), ['s2']],
  ['the streaming reply turns into a step-only message', (l) => removePart(upsertPart(l, toolPart('a3', 'p6', 'grep')), 'a3', 'p5'), ['a3']],
  ['the streaming reply loses its only part (it draws nothing)', (l) => removePart(l, 'a3', 'p5'), ['a3']],
];

describe('the timeline model from one list to the next', () => {
  it.each(cases)('%s', (name, fold, changed) => {
    const before = session();
    const first = model(null, before);
    const after = fold(before) as TimelineMessage[];
    const next = model(first, after);
    const added = name.startsWith('earlier') || name.startsWith('a step-only message gets text') ? 1 : 0;
    const removed = name === 'a message removed from the middle' || name.startsWith('the streaming reply loses') ? 1 : 0;
    expect(next.blocks).toHaveLength(first.blocks.length + added - removed);

    // The same blocks as a model built from nothing.
    expect(shape(next)).toEqual(shape(model(null, after)));
    for (const message of after) {
      const old = before.find((m) => m.info.id === message.info.id);
      // The fold copies only the message it touched.
      if (old) expect(message === old, `list: ${message.info.id}`).toBe(!changed.includes(message.info.id));
    }
    // The model keeps every block whose messages are the same objects as before.
    for (const block of next.blocks) {
      const ids = blockIds(block);
      const old = blockOf(first, ids[0]);
      const same = old && blockIds(old).join() === ids.join() && ids.every((id) => after.find((m) => m.info.id === id) === before.find((m) => m.info.id === id));
      if (same) expect(block, `block of ${ids.join()}`).toBe(old);
      else if (old) expect(block, `block of ${ids.join()}`).not.toBe(old);
    }
  });

  it('returns the same state parts for the same list, and the same blocks array when no block changed', () => {
    const list = session();
    const first = model(null, list);
    expect(model(first, list).blocks).toBe(first.blocks);
    // A new list object whose messages are all the same.
    expect(model(first, [...list]).blocks).toBe(first.blocks);
    expect(model(first, [...list]).segments[3]).toBe(first.segments[3]);
  });

  it('plans the previous reply again when a newer reply takes over streaming', () => {
    const list = session();
    const first = model(null, list);
    expect(first.latestStreamingMessageId).toBe('a3');
    const next = model(first, [...list, { info: info('a4', 'assistant', 32, false), parts: [textPart('a4', 'p1', 'more')] }]);
    expect(next.latestStreamingMessageId).toBe('a4');
    expect(next.segments[6].latest).toBe(false);
    expect(next.segments[6]).not.toBe(first.segments[6]);
    expect(shape(next)).toEqual(shape(model(null, next.messages)));
  });

  it('builds every block again when the flags change', () => {
    const list: TimelineMessage[] = [...session(), { info: info('r1', 'assistant', 40), parts: [{ id: 'p1', messageID: 'r1', type: 'reasoning', text: 'hmm' }, textPart('r1', 'p2', 'ok')] }];
    const shown = model(null, list, true);
    const hidden = model(shown, list, false);
    expect(shape(hidden)).toEqual(shape(model(null, list, false)));
    const groups = (state: TimelineModelState) => (blockOf(state, 'r1') as Extract<TimelineBlock, { kind: 'message' }>).groups.map((g) => g.kind);
    expect(groups(shown)).toEqual(['steps', 'text']);
    expect(groups(hidden)).toEqual(['text']);
  });

  it('keeps the run status object while its label and tone stay the same', () => {
    const list = session();
    list[6] = { ...list[6], parts: [toolPart('a3', 'p5', 'bash')] };
    (list[6].parts[0].state as { status: string }).status = 'running';
    const first = model(null, list);
    expect(first.runStatus?.tone).toBe('responding');
    const next = model(first, upsertMessageInfo(list, { ...info('a3', 'assistant', 31, false), cost: 1 }) as TimelineMessage[]);
    expect(next.runStatus).toBe(first.runStatus);
  });
});

describe('the timeline entries from one list to the next', () => {
  it('keeps every entry object but the streaming one, and all of them when nothing changed', () => {
    const list = session();
    const m1 = model(null, list);
    const e1 = nextEntries(null, list, [], m1.blocks);
    const streamed = appendPartDelta(list, { messageID: 'a3', partID: 'p5', field: 'text', delta: ' grows' }) as TimelineMessage[];
    const m2 = model(m1, streamed);
    const e2 = nextEntries(e1, streamed, [], m2.blocks);
    expect(e2.entries.map((e) => e.key)).toEqual(e1.entries.map((e) => e.key));
    e2.entries.forEach((entry, i) => (entry.key === 'm:a3' ? expect(entry).not.toBe(e1.entries[i]) : expect(entry).toBe(e1.entries[i])));
    expect(nextEntries(e2, streamed, [], m2.blocks).entries).toBe(e2.entries);
  });

  // Deltas folded one after another, each entries list made from the last, against entries built from nothing.
  const stoppedA1 = (l: readonly StreamMessage[]) => upsertMessageInfo(l, { ...info('a1', 'assistant', 11), error: { name: 'MessageAbortedError' } });
  const grow = (id: string, part: string, delta: string) => (l: readonly StreamMessage[]) => appendPartDelta(l, { messageID: id, partID: part, field: 'text', delta });
  const entryCases: [string, Fold[], string[]][] = [
    ['the reply streams with a stopped reply\'s notice above it', [stoppedA1, grow('a3', 'p5', ' folds'), grow('a3', 'p5', ' each')], ['m:a3']],
    ['the stopped reply itself grows (its entry keeps its notice)', [stoppedA1, grow('a1', 'p2', '!'), grow('a1', 'p2', '?')], ['m:a1']],
    ['a step-only message of the cluster grows', [(l) => upsertPart(l, toolPart('s1', 'p2', 'grep')), (l) => upsertPart(l, toolPart('s2', 'p2', 'glob'))], ['c:steps-s1-0']],
    ['the reply finishes with an error (a notice appears)', [grow('a3', 'p5', ' folds'), (l) => upsertMessageInfo(l, { ...info('a3', 'assistant', 31), error: { name: 'APIError', data: { message: 'boom' } } })], ['m:a3', 'notices:end']],
  ];
  it.each(entryCases)('%s', (_name, folds, changedKeys) => {
    const turns: ErrorTurn[] = [];
    let list = session();
    let m = model(null, list);
    let state = nextEntries(null, list, turns, m.blocks);
    const before = new Map<string, TimelineEntry>();
    folds.forEach((fold, step) => {
      list = fold(list) as TimelineMessage[];
      m = model(m, list);
      state = nextEntries(state, list, turns, m.blocks);
      if (step === 0) state.entries.forEach((entry) => before.set(entry.key, entry));
      const fresh = nextEntries(null, list, turns, model(null, list).blocks).entries;
      expect(state.entries.map((e) => [e.key, e.block, e.notices?.map((n) => n.id)])).toEqual(fresh.map((e) => [e.key, e.block && expect.objectContaining({ kind: e.block.kind }), e.notices?.map((n) => n.id)]));
      expect(JSON.parse(JSON.stringify(state.entries))).toEqual(JSON.parse(JSON.stringify(fresh)));
    });
    // After the first fold, only the entries of the changed keys are new objects.
    expect(state.entries.filter((entry) => !before.has(entry.key)).every((entry) => changedKeys.includes(entry.key))).toBe(true);
    for (const entry of state.entries) {
      if (changedKeys.includes(entry.key)) expect(entry, entry.key).not.toBe(before.get(entry.key));
      else expect(entry, entry.key).toBe(before.get(entry.key));
    }
  });

  it('places a stopped reply\'s notice after its block, and drops it when the message goes', () => {
    const list = session();
    const stopped = upsertMessageInfo(list, { ...info('a1', 'assistant', 11), error: { name: 'MessageAbortedError' } }) as TimelineMessage[];
    const e1 = nextEntries(null, list, [], model(null, list).blocks);
    const e2 = nextEntries(e1, stopped, [], model(null, stopped).blocks);
    expect(e2.entries.find((e) => e.key === 'm:a1')?.notices?.map((n) => n.tone)).toEqual(['stopped']);
    const removed = removeMessage(stopped, 'a1') as TimelineMessage[];
    const e3 = nextEntries(e2, removed, [], model(null, removed).blocks);
    expect(e3.entries.some((e) => e.notices?.length)).toBe(false);
  });
});
