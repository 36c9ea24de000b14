// Merging the events of one flush so a burst folds once per part (and per
// request, session, message). Merges never move an event ahead of another
// event of the same part: a part's full snapshot drops the part's queued
// deltas and snapshots (it already holds them), and otherwise only adjacent
// events of the same key merge.
import { isRecord, textOf, type Props, type StreamEvent } from './stream-event';

const join = (...parts: string[]) => parts.join(':');

function requestKey(word: string, props: unknown): string {
  if (!isRecord(props)) return word;
  const session = textOf(props.sessionID);
  const request = textOf(props.requestID) || textOf(props.id);
  return session || request ? join(word, session, request) : word;
}

const all = (...values: string[]) => values.every(Boolean);

/** The coalescing key of an event, or null when it never merges. */
export function eventCoalesceKey(event: StreamEvent): string | null {
  const { type, properties: p } = event;
  if (type === 'permission.asked' || type === 'permission.replied') return requestKey('permissions', p);
  if (type === 'question.asked' || type === 'question.replied' || type === 'question.rejected') return requestKey('questions', p);
  if (!isRecord(p)) return null;
  const session = textOf(p.sessionID);
  const message = textOf(p.messageID);
  switch (type) {
    case 'todo.updated':
    case 'session.status':
    case 'session.idle':
    case 'session.error':
    case 'session.compacted':
    case 'session.diff':
      return session ? join(type, session) : null;
    case 'session.created':
    case 'session.updated': {
      const id = (isRecord(p.info) ? textOf(p.info.id).trim() : '') || session.trim();
      return id ? join(type, id) : null;
    }
    case 'message.created':
    case 'message.updated': {
      const id = isRecord(p.info) ? textOf(p.info.id) : '';
      return id ? join(type, id) : null;
    }
    case 'message.removed':
    case 'command.executed':
      return all(session, message) ? join(type, session, message) : null;
    case 'message.part.updated': {
      const key = partSnapshotKey(event);
      return key ? join(type, key) : null;
    }
    case 'message.part.delta': {
      const part = textOf(p.partID);
      const field = textOf(p.field);
      return all(session, message, part, field) ? join(type, session, message, part, field) : null;
    }
    case 'message.part.removed': {
      const part = textOf(p.partID);
      return all(session, message, part) ? join(type, session, message, part) : null;
    }
    case 'mcp.tools.changed': {
      const server = textOf(p.server);
      return server ? join(type, server) : type;
    }
    default:
      return null;
  }
}

const partRef = (...ids: string[]) => ids.join('\u0000');

/** session/message/part of a part snapshot event, or null. */
function partSnapshotKey(event: StreamEvent): string | null {
  const p = event.properties;
  if (event.type !== 'message.part.updated' || !isRecord(p) || !isRecord(p.part)) return null;
  const session = textOf(p.part.sessionID);
  const message = textOf(p.part.messageID);
  const id = textOf(p.part.id);
  return all(session, message, id) ? partRef(session, message, id) : null;
}

/** session/message/part touched by a delta or snapshot event, or null. */
function partTouched(event: StreamEvent): string | null {
  if (event.type === 'message.part.updated') return partSnapshotKey(event);
  const p = event.properties;
  if (event.type !== 'message.part.delta' || !isRecord(p)) return null;
  const ids = [textOf(p.sessionID), textOf(p.messageID), textOf(p.partID)];
  return all(...ids) ? partRef(...ids) : null;
}

/** One output position: the event there, and the later same-key deltas folded into it. */
interface Slot {
  event: StreamEvent;
  key: string | null;
  touched: string | null;
  /** Later delta properties merged into the event, applied once at the end. */
  merged: Props[] | null;
}

function materialize(slot: Slot): StreamEvent {
  if (!slot.merged) return slot.event;
  const first = slot.event.properties as Props;
  const properties: Props = Object.assign({}, first, ...slot.merged);
  let delta = textOf(first.delta);
  for (const props of slot.merged) delta += textOf(props.delta);
  properties.delta = delta;
  return { type: slot.event.type, properties };
}

/**
 * The flush's events with redundant ones merged; the input array is not
 * changed. Same-key deltas are gathered and concatenated once, so a long burst
 * costs one key per event rather than one object per merge.
 */
export function coalesceStreamEvents(events: readonly StreamEvent[]): StreamEvent[] {
  let out: Slot[] = [];
  for (const event of events) {
    const snapshot = partSnapshotKey(event);
    if (snapshot && out.some((slot) => slot.touched === snapshot)) out = out.filter((slot) => slot.touched !== snapshot);
    const key = eventCoalesceKey(event);
    const last = out.length ? out[out.length - 1] : null;
    if (key !== null && last !== null && key === last.key) {
      if (event.type === 'message.part.delta' && isRecord(last.event.properties) && isRecord(event.properties)) {
        (last.merged ??= []).push(event.properties);
      } else {
        out[out.length - 1] = { event, key, touched: partTouched(event), merged: null };
      }
    } else {
      out.push({ event, key, touched: partTouched(event), merged: null });
    }
  }
  return out.map(materialize);
}
