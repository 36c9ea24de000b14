import { renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { ErrorTurn } from '@/core/store/app-store';
import type { TimelineMessage } from './message-plans';
import { nextTimelineModel, type TimelineModelState } from './timeline-model';
import { entryMessageIds, type TimelineEntry } from './timeline-rows';
import { nextEntries } from './use-timeline-entries';
import { FIRST_PLANNED, firstPlannedIndex, nextPlannedIndex, plannedIndexFor, turnStart, usePlannedMessages } from './use-planned-messages';

const S = 's1';
const info = (id: string, role: string, created: number, extra: object = {}) => ({ id, sessionID: S, role, time: { created, completed: created + 1 }, ...extra });
const text = (messageID: string, value: string) => ({ id: `${messageID}-t`, messageID, sessionID: S, type: 'text', text: value });
const tool = (messageID: string, name: string) => ({ id: `${messageID}-c`, messageID, sessionID: S, type: 'tool', tool: name, state: { status: 'completed', input: {} } });

/**
 * `turns` turns of: a prompt, then by turn number an answer, two step-only
 * replies (one cluster), a failed answer, a stopped one, or a reply that draws
 * nothing. Ids are m0, m1, … in order.
 */
function session(turns: number): TimelineMessage[] {
  const out: TimelineMessage[] = [];
  const add = (role: string, parts: (id: string) => object[], extra: object = {}) => {
    const id = `m${out.length}`;
    out.push({ info: info(id, role, out.length * 10, extra), parts: parts(id) } as TimelineMessage);
  };
  for (let t = 0; t < turns; t++) {
    add('user', (id) => [text(id, `question ${t}`)]);
    const kind = t % 5;
    if (kind === 1) {
      add('assistant', (id) => [tool(id, 'bash')]);
      add('assistant', (id) => [tool(id, 'read')]);
    } else if (kind === 2) add('assistant', (id) => [text(id, `partial ${t}`)], { error: { name: 'APIError', data: { message: `failed ${t}` } } });
    else if (kind === 3) add('assistant', (id) => [text(id, `stopped ${t}`)], { error: { name: 'MessageAbortedError' } });
    else if (kind === 4) add('assistant', () => []);
    else add('assistant', (id) => [text(id, `answer ${t}\n\nwith a second paragraph`)]);
  }
  return out;
}

const input = (messages: readonly TimelineMessage[]) => ({ messages, sessionId: S, activeRunSessionId: null, showThinking: true, suppressQuestion: false });
/** What an entry draws, without identities. */
const shape = (entries: readonly TimelineEntry[]) => JSON.parse(JSON.stringify(entries));

function eager(messages: readonly TimelineMessage[], turns: readonly ErrorTurn[]) {
  const model = nextTimelineModel(null, input(messages));
  return nextEntries(null, messages, turns, model.blocks).entries;
}

/** Plans `messages` from `from` on, the way the list does, carrying the model and entries over from `state`. */
function planFrom(state: { model: TimelineModelState | null; entries: ReturnType<typeof nextEntries> | null }, messages: readonly TimelineMessage[], turns: readonly ErrorTurn[], from: number) {
  const model = nextTimelineModel(state.model, input(from ? messages.slice(from) : messages));
  const entries = nextEntries(state.entries, messages, turns, model.blocks, from);
  return { model, entries };
}

const turn = (id: string, afterMessageID: string | undefined, time: number): ErrorTurn => ({ id, kind: 'error', text: `turn ${id}`, time, afterMessageID }) as ErrorTurn;

describe('planning a long session from its newest messages back', () => {
  it.each([
    ['a short session is planned whole', 10],
    ['a long session starts at a prompt near the end', 400],
  ])('%s', (_name, turns) => {
    const messages = session(turns);
    const from = firstPlannedIndex(messages);
    if (messages.length <= FIRST_PLANNED) expect(from).toBe(0);
    else {
      expect(messages[from].info.role).toBe('user');
      expect(messages.length - from).toBeGreaterThanOrEqual(FIRST_PLANNED);
      expect(messages.length - from).toBeLessThan(FIRST_PLANNED + 3);
    }
  });

  it('starts each chunk and each reveal at a prompt, and reaches the first message', () => {
    const messages = session(600);
    const steps: number[] = [];
    for (let from = firstPlannedIndex(messages); from > 0; from = nextPlannedIndex(messages, from)) steps.push(from);
    expect(steps.length).toBeGreaterThan(2);
    for (const from of steps) expect(messages[from].info.role).toBe('user');
    expect(steps).toEqual([...steps].sort((a, b) => b - a));
    // A step-only reply's turn starts at its prompt.
    const cluster = messages.findIndex((m, i) => i > 300 && m.parts[0]?.type === 'tool' && messages[i - 1].info.role === 'user');
    expect(turnStart(messages, cluster + 1)).toBe(cluster - 1);
    // Revealing an unplanned message plans from a prompt before it; a planned one or an unknown id changes nothing.
    const from = firstPlannedIndex(messages);
    const revealed = plannedIndexFor(messages, from, 'm200');
    expect(revealed).toBeLessThan(200);
    expect(messages[revealed].info.role).toBe('user');
    expect(plannedIndexFor(messages, from, messages.at(-1)!.info.id)).toBe(from);
    expect(plannedIndexFor(messages, from, 'nope')).toBe(from);
  });

  // Each stage shows exactly the entries the whole plan shows for the planned messages; the last stage shows them all.
  it.each([
    ['no error turns', [] as ErrorTurn[]],
    ['error turns after early and late messages', [turn('t-early', 'm12', 125), turn('t-late', 'm1500', 15005)]],
    ['an error turn anchored by time alone', [turn('t-time', undefined, 9_999)]],
  ])('chunked planning gives the rows of eager planning: %s', (_name, turns) => {
    const messages = session(700);
    const whole = eager(messages, turns);
    let state: { model: TimelineModelState | null; entries: ReturnType<typeof nextEntries> | null } = { model: null, entries: null };
    let from = firstPlannedIndex(messages);
    for (;;) {
      state = planFrom(state, messages, turns, from);
      const planned = new Set(messages.slice(from).map((m) => m.info.id));
      const expected = whole.filter((entry) =>
        entry.block ? entryMessageIds(entry).every((id) => planned.has(id)) : entry.notices!.every((n) => !n.afterMessageID || planned.has(n.afterMessageID)),
      );
      // A notice of an earlier message waits for that message's block.
      const trimmed = expected.map((entry) => (entry.block && entry.notices ? { ...entry, notices: entry.notices.filter((n) => !n.afterMessageID || planned.has(n.afterMessageID)) } : entry));
      expect(shape(state.entries!.entries), `from ${from}`).toEqual(shape(trimmed.map((e) => (e.notices?.length === 0 ? { ...e, notices: null } : e))));
      if (from === 0) break;
      from = nextPlannedIndex(messages, from);
    }
    expect(shape(state.entries!.entries)).toEqual(shape(whole));
  });
});

describe('usePlannedMessages', () => {
  it('plans the newest turns first, then the rest in later frames', async () => {
    const messages = session(600);
    const { result } = renderHook(() => usePlannedMessages(messages, null));
    const first = result.current.from;
    expect(first).toBe(firstPlannedIndex(messages));
    expect(result.current.messages).toEqual(messages.slice(first));
    await waitFor(() => expect(result.current.from).toBe(0), { timeout: 10_000 });
    expect(result.current.messages).toBe(messages);
  });

  it('plans a message to reveal in the same render, and keeps the first planned message when earlier ones arrive', () => {
    const messages = session(600);
    const { result, rerender } = renderHook(({ list, reveal }) => usePlannedMessages(list, reveal), { initialProps: { list: messages, reveal: null as string | null } });
    const from = result.current.from;
    rerender({ list: messages, reveal: 'm100' });
    expect(result.current.from).toBeLessThan(100);
    expect(result.current.messages.some((m) => m.info.id === 'm100')).toBe(true);
    const revealedFrom = result.current.from;
    const earlier = [...session(5).map((m) => ({ ...m, info: { ...m.info, id: `e${m.info.id}` } })), ...messages];
    rerender({ list: earlier, reveal: null });
    const added = earlier.length - messages.length;
    expect(result.current.from).toBe(revealedFrom + added);
    expect(result.current.messages[0]).toBe(messages[revealedFrom]);
    expect(result.current.from).toBeLessThan(from + added);
  });

  it('starts over for a list without the first planned message, and plans a short list whole', () => {
    const { result, rerender } = renderHook(({ list }) => usePlannedMessages(list, null), { initialProps: { list: [] as TimelineMessage[] } });
    expect(result.current.from).toBe(0);
    const long = session(600);
    rerender({ list: long });
    expect(result.current.from).toBe(firstPlannedIndex(long));
    const other = session(700).map((m) => ({ ...m, info: { ...m.info, id: `x${m.info.id}` } }));
    rerender({ list: other });
    expect(result.current.from).toBe(firstPlannedIndex(other));
    const short = session(3);
    rerender({ list: short });
    expect(result.current.from).toBe(0);
  });
});
