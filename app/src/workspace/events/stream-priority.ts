// Which stream events are the hot path (text deltas of the reply being
// watched) and how soon queued events are folded. Arrival-to-flush records
// of hot deltas pick between folding at once (microtask) and a hybrid that
// lets a frame's worth of deltas gather when flushes have been lagging.
import type { StreamMessage } from './message-folds';
import { eventSessionId, isRecord, textOf, type StreamEvent } from './stream-event';

export const streamPriorityRecordLimit = 200;
export const streamFrameMs = 16.7;

export interface StreamPriorityRecord {
  sessionID: string;
  messageID: string;
  partID: string;
  arrivalAt: number;
  flushAt: number | null;
}

export interface PartIds {
  sessionID: string;
  messageID: string;
  partID: string;
}

const samePart = (record: PartIds, ids: PartIds) => record.sessionID === ids.sessionID && record.messageID === ids.messageID && record.partID === ids.partID;
const keepLast = (records: StreamPriorityRecord[]) => (records.length > streamPriorityRecordLimit ? records.slice(-streamPriorityRecordLimit) : records);

export function recordStreamArrival(records: readonly StreamPriorityRecord[], ids: PartIds, arrivalAt: number): StreamPriorityRecord[] {
  return keepLast([...records, { ...ids, arrivalAt, flushAt: null }]);
}

/** Stamps the part's oldest unflushed record; the same array when there is none. */
export function recordStreamFlush(records: readonly StreamPriorityRecord[], ids: PartIds, flushAt: number): readonly StreamPriorityRecord[] {
  const index = records.findIndex((record) => record.flushAt === null && samePart(record, ids));
  if (index < 0) return records;
  const next = [...records];
  next[index] = { ...records[index], flushAt };
  return keepLast(next);
}

export function clearStreamRecords(records: readonly StreamPriorityRecord[], sessionId: string): readonly StreamPriorityRecord[] {
  const id = sessionId.trim();
  if (!id || !records.some((record) => record.sessionID === id)) return records;
  return records.filter((record) => record.sessionID !== id);
}

export interface StreamFlushStats {
  count: number;
  avgArrivalToFlushMs: number;
  sameFrameFlushCount: number;
}

export function streamFlushStats(records: readonly StreamPriorityRecord[], ids: PartIds): StreamFlushStats | null {
  const mine = records.filter((record) => samePart(record, ids));
  if (!mine.length) return null;
  const waits = mine.flatMap((record) => (record.flushAt === null ? [] : [record.flushAt - record.arrivalAt]));
  return {
    count: mine.length,
    avgArrivalToFlushMs: waits.length ? waits.reduce((a, b) => a + b, 0) / waits.length : 0,
    sameFrameFlushCount: waits.filter((wait) => wait <= streamFrameMs).length,
  };
}

export type FlushStrategy = 'microtask' | 'hybrid';

export function chooseFlushStrategy(stats: StreamFlushStats | null): FlushStrategy {
  if (!stats || stats.count === 0) return 'microtask';
  return stats.avgArrivalToFlushMs > 2 || stats.sameFrameFlushCount / stats.count > 0.2 ? 'hybrid' : 'microtask';
}

export type FlushMode = 'microtask' | 'animation-frame';

const MESSAGE_EVENTS = new Set(['message.part.delta', 'message.part.updated', 'message.created', 'message.updated', 'message.removed']);

export function flushModeForEvent(event: StreamEvent, activeSessionId: string | null, documentHidden: boolean): FlushMode {
  if (documentHidden || MESSAGE_EVENTS.has(event.type)) return 'microtask';
  const session = eventSessionId(event);
  return session && session === activeSessionId ? 'microtask' : 'animation-frame';
}

/** The last text part of the newest assistant reply, unless a user message is newer. */
export function liveTail(messages: readonly StreamMessage[]): { messageID: string; partID: string } | null {
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i];
    if (message.info.role === 'user') return null;
    if (message.info.role !== 'assistant') continue;
    const texts = message.parts.filter((part) => part.type === 'text');
    return texts.length ? { messageID: message.info.id, partID: texts[texts.length - 1].id } : null;
  }
  return null;
}

export const queuedPartKey = (messageID: string, partID: string) => `${messageID}\u0000${partID}`;

/** Whether an event is a text delta of the reply the user is watching. */
export function isPriorityTextDelta(
  event: StreamEvent,
  activeSessionId: string | null,
  messages: readonly StreamMessage[],
  queuedTextParts: ReadonlySet<string>,
): boolean {
  const p = event.properties;
  if (!isRecord(p) || event.type !== 'message.part.delta' || p.field !== 'text' || !textOf(p.delta)) return false;
  const session = textOf(p.sessionID);
  const messageID = textOf(p.messageID);
  const partID = textOf(p.partID);
  if (!session || !messageID || !partID || session !== activeSessionId) return false;
  const message = messages.findLast((m) => m.info.id === messageID);
  const part = message?.parts.find((candidate) => candidate.id === partID);
  if ((part && part.type !== 'text') || (message && message.info.role !== 'assistant')) return false;
  const tail = liveTail(messages);
  if (tail && tail.messageID === messageID && tail.partID === partID) return true;
  if (queuedTextParts.has(queuedPartKey(messageID, partID))) return true;
  return tail === null;
}
