// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createStreamEventQueue, type StreamEventQueueDeps } from './event-queue';
import type { StreamMessage } from './message-folds';
import type { StreamEvent } from './stream-event';
import type { StreamPriorityRecord } from './stream-priority';

function harness(options: { messages?: StreamMessage[]; records?: StreamPriorityRecord[]; failOn?: string; hidden?: boolean } = {}) {
  const microtasks: Array<() => void> = [];
  const frames = new Map<number, () => void>();
  let nextFrame = 1;
  let time = 1000;
  let records: readonly StreamPriorityRecord[] = options.records ?? [];
  const applied: StreamEvent[] = [];
  const errors: string[] = [];
  const deps: StreamEventQueueDeps = {
    scheduler: {
      microtask: (callback) => void microtasks.push(callback),
      requestFrame: (callback) => {
        frames.set(nextFrame, callback);
        return nextFrame++;
      },
      cancelFrame: (handle) => void frames.delete(handle),
    },
    now: () => time,
    documentHidden: () => options.hidden ?? false,
    activeSessionId: () => 's',
    activeMessages: () => options.messages ?? [],
    records: { get: () => records, set: (next) => void (records = next) },
    apply: (event) => {
      if (event.type === options.failOn) throw new Error('fold failed');
      applied.push(event);
    },
    onApplyError: (error) => void errors.push(String(error)),
  };
  const queue = createStreamEventQueue(deps);
  return {
    queue,
    applied,
    errors,
    records: () => records,
    pendingFrames: () => frames.size,
    advance: (ms: number) => void (time += ms),
    runMicrotasks() {
      while (microtasks.length) microtasks.shift()!();
    },
    runFrames() {
      const due = [...frames.values()];
      frames.clear();
      due.forEach((callback) => callback());
    },
  };
}

const delta = (text: string, partID = 'p') => ({ type: 'message.part.delta', properties: { sessionID: 's', messageID: 'm', partID, field: 'text', delta: text } });
const otherStatus = { type: 'session.status', properties: { sessionID: 'other', status: { type: 'busy' } } };
const summary = (events: StreamEvent[]) => events.map((e) => (e.type === 'message.part.delta' ? `delta:${(e.properties as { delta: string }).delta}` : e.type));

describe('createStreamEventQueue', () => {
  it('folds three deltas delivered in one task as one append', () => {
    const h = harness();
    ['a', 'b', 'c'].forEach((t) => h.queue.push(delta(t)));
    expect(h.applied).toEqual([]);
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:abc']);
  });

  it('folds sync envelopes and drops items without a usable shape', () => {
    const h = harness();
    h.queue.push({ type: 'sync', name: 'message.part.delta.1', data: delta('x').properties });
    h.queue.push('garbage');
    h.queue.push({ nope: true });
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:x']);
  });

  it('lets other sessions wait for the frame, and a message event pulls the flush forward', () => {
    const h = harness();
    h.queue.push(otherStatus);
    h.runMicrotasks();
    expect(h.applied).toEqual([]);
    expect(h.pendingFrames()).toBe(1);
    h.queue.push(delta('x'));
    expect(h.pendingFrames()).toBe(0);
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['session.status', 'delta:x']);
  });

  it('flushes a lone other-session event at the next frame', () => {
    const h = harness();
    h.queue.push(otherStatus);
    h.runFrames();
    expect(summary(h.applied)).toEqual(['session.status']);
  });

  const lagging = () => Array.from({ length: 5 }, (_, i) => ({ sessionID: 's', messageID: 'm', partID: 'p', arrivalAt: i, flushAt: i + 20 }));

  it('records arrival and flush of the watched reply and goes hybrid when flushes lag', () => {
    const h = harness({ records: lagging() });
    h.queue.push(delta('a'));
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:a']);
    expect(h.records().at(-1)).toMatchObject({ arrivalAt: 1000, flushAt: 1000 });
    // A second hybrid microtask before the frame is drawn is not allowed: the next delta waits for the frame.
    h.queue.push(delta('b'));
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:a']);
    h.runFrames();
    expect(summary(h.applied)).toEqual(['delta:a', 'delta:b']);
  });

  it('hybrid: the deltas after the first of a frame join the frame\'s flush, however long the frame takes', () => {
    const h = harness({ records: lagging() });
    h.queue.push(delta('a'));
    h.runMicrotasks();
    // Each delta in its own task, over more than one frame's length of time.
    for (const text of ['b', 'c', 'd']) {
      h.advance(20);
      h.queue.push(delta(text));
      h.runMicrotasks();
    }
    expect(summary(h.applied)).toEqual(['delta:a']);
    h.runFrames();
    expect(summary(h.applied)).toEqual(['delta:a', 'delta:bcd']);
    // Once the frame is drawn, the next delta folds at once again.
    h.queue.push(delta('e'));
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:a', 'delta:bcd', 'delta:e']);
  });

  it('hybrid: a message event still folds at once, taking the waiting deltas with it', () => {
    const h = harness({ records: lagging() });
    h.queue.push(delta('a'));
    h.runMicrotasks();
    h.queue.push(delta('b'));
    h.queue.push({ type: 'message.updated', properties: { sessionID: 's', info: { id: 'm', sessionID: 's', role: 'assistant' } } });
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:a', 'delta:b', 'message.updated']);
  });

  it('hybrid: a hidden page, which draws no frames, folds every delta at once', () => {
    const h = harness({ records: lagging(), hidden: true });
    for (const text of ['a', 'b', 'c']) {
      h.queue.push(delta(text));
      h.runMicrotasks();
    }
    expect(summary(h.applied)).toEqual(['delta:a', 'delta:b', 'delta:c']);
  });

  it('keeps folding the rest when one event fails, and reports the failure', () => {
    const h = harness({ failOn: 'session.idle' });
    h.queue.push({ type: 'session.idle', properties: { sessionID: 's' } });
    h.queue.push(delta('x'));
    h.runMicrotasks();
    expect(summary(h.applied)).toEqual(['delta:x']);
    expect(h.errors).toEqual(['Error: fold failed']);
  });

  it('drops the queue and the pending frame on dispose and ignores later items', () => {
    const h = harness();
    h.queue.push(otherStatus);
    h.queue.dispose();
    expect(h.pendingFrames()).toBe(0);
    h.queue.push(delta('x'));
    h.runMicrotasks();
    h.runFrames();
    expect(h.applied).toEqual([]);
  });
});
