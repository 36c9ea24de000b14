// The queue between the stream and the folds. Items are normalised, queued and
// flushed as a microtask after the current task (a burst delivered in one
// task folds at once) or at the next animation frame (other sessions' events,
// and the watched reply's deltas after the first of a frame once folding lags);
// a microtask scheduling supersedes a pending frame. A flush coalesces the
// queue and folds it in order; one event failing to fold never loses the rest.
import { coalesceStreamEvents } from './coalesce';
import type { StreamMessage } from './message-folds';
import { isRecord, normalizeStreamEvent, textOf, type StreamEvent } from './stream-event';
import {
  chooseFlushStrategy,
  flushModeForEvent,
  isPriorityTextDelta,
  queuedPartKey,
  recordStreamArrival,
  recordStreamFlush,
  streamFlushStats,
  type FlushMode,
  type PartIds,
  type StreamPriorityRecord,
} from './stream-priority';

export interface FlushScheduler {
  microtask(callback: () => void): void;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

export interface StreamEventQueueDeps {
  scheduler: FlushScheduler;
  now(): number;
  documentHidden(): boolean;
  activeSessionId(): string | null;
  /** The active session's longest cached message list. */
  activeMessages(): readonly StreamMessage[];
  records: { get(): readonly StreamPriorityRecord[]; set(records: readonly StreamPriorityRecord[]): void };
  apply(event: StreamEvent): void;
  onApplyError?(error: unknown, event: StreamEvent): void;
}

export interface StreamEventQueue {
  push(item: unknown): void;
  flush(): void;
  dispose(): void;
}

function partIdsOf(event: StreamEvent): PartIds | null {
  const p = event.properties;
  if (!isRecord(p)) return null;
  const ids = { sessionID: textOf(p.sessionID), messageID: textOf(p.messageID), partID: textOf(p.partID) };
  return ids.sessionID && ids.messageID && ids.partID ? ids : null;
}

export function createStreamEventQueue(deps: StreamEventQueueDeps): StreamEventQueue {
  let queue: StreamEvent[] = [];
  const queuedTextParts = new Set<string>();
  let mode: FlushMode | null = null;
  let frameHandle: number | null = null;
  let generation = 0;
  // Set by a hybrid microtask flush until the next frame is drawn.
  let hybridFlushedThisFrame = false;
  let disposed = false;

  const cancelFrame = () => {
    if (frameHandle !== null) deps.scheduler.cancelFrame(frameHandle);
    frameHandle = null;
  };
  const scheduleMicrotask = () => {
    cancelFrame();
    mode = 'microtask';
    const mine = ++generation;
    deps.scheduler.microtask(() => {
      if (mode === 'microtask' && generation === mine) flush();
    });
  };
  const scheduleFrame = () => {
    mode = 'animation-frame';
    const mine = ++generation;
    frameHandle = deps.scheduler.requestFrame(() => {
      frameHandle = null;
      if (mode === 'animation-frame' && generation === mine) flush();
    });
  };

  function schedule(flushMode: FlushMode, priority: boolean, wasEmpty: boolean, ids: PartIds | null) {
    if (priority) {
      const strategy = ids ? chooseFlushStrategy(streamFlushStats(deps.records.get(), ids)) : 'microtask';
      // A hidden page draws no frames: there everything folds at once.
      if (strategy === 'hybrid' && !deps.documentHidden()) {
        // One delta folds at once per drawn frame; the ones after it join the
        // frame's flush. Folding each delta in its own task made the page
        // render once per delta, and a page that drew slower than they came
        // fell further behind with every frame.
        if (wasEmpty && !hybridFlushedThisFrame && mode !== 'microtask') {
          hybridFlushedThisFrame = true;
          deps.scheduler.requestFrame(() => (hybridFlushedThisFrame = false));
          return scheduleMicrotask();
        }
        if (mode === null) scheduleFrame();
        return;
      }
      flushMode = 'microtask';
    }
    if (flushMode === 'microtask') {
      if (mode !== 'microtask') scheduleMicrotask();
    } else if (mode === null) {
      scheduleFrame();
    }
  }

  function push(item: unknown) {
    if (disposed) return;
    const event = normalizeStreamEvent(item);
    if (!event) return;
    const active = deps.activeSessionId();
    const p = event.properties;
    if (event.type === 'message.part.updated' && isRecord(p) && isRecord(p.part) && p.part.type === 'text') {
      const { sessionID, messageID, id } = p.part;
      if (active && sessionID === active && textOf(messageID) && textOf(id)) queuedTextParts.add(queuedPartKey(textOf(messageID), textOf(id)));
    }
    const priority = isPriorityTextDelta(event, active, deps.activeMessages(), queuedTextParts);
    const ids = partIdsOf(event);
    if (priority && ids) deps.records.set(recordStreamArrival(deps.records.get(), ids, deps.now()));
    const wasEmpty = queue.length === 0;
    queue.push(event);
    schedule(flushModeForEvent(event, active, deps.documentHidden()), priority, wasEmpty, ids);
  }

  function flush() {
    mode = null;
    cancelFrame();
    if (!queue.length) return;
    const taken = queue;
    queue = [];
    const flushAt = deps.now();
    for (const event of coalesceStreamEvents(taken)) {
      const ids = event.type === 'message.part.delta' ? partIdsOf(event) : null;
      if (ids) deps.records.set(recordStreamFlush(deps.records.get(), ids, flushAt));
      try {
        deps.apply(event);
      } catch (error) {
        deps.onApplyError?.(error, event);
      }
    }
    queuedTextParts.clear();
  }

  return {
    push,
    flush,
    dispose() {
      disposed = true;
      queue = [];
      queuedTextParts.clear();
      mode = null;
      cancelFrame();
    },
  };
}
