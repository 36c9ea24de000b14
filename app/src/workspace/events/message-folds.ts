// Pure folds of one session's message list: each returns the list it was
// given when nothing changed, and copies only the message and part it touched.
import { replaceEqualDeep } from '@tanstack/react-query';

import { isFoldedList } from '../../clients/queries/message-list-sharing';
import { noteInPlace } from '../../lib/map-changed';
import { isRecord, textOf, type Props } from './stream-event';

export interface StreamMessageInfo extends Props {
  id: string;
  sessionID?: string;
  role?: string;
  time?: { created?: number; completed?: number } & Props;
}

export interface StreamPart extends Props {
  id: string;
  messageID?: string;
  sessionID?: string;
  type?: string;
}

export interface StreamMessage {
  info: StreamMessageInfo;
  parts: StreamPart[];
}

const createdAt = (message: StreamMessage) => (typeof message.info.time?.created === 'number' ? message.info.time.created : 0);

/** Oldest first by the created time, ties by id; a sorted copy. */
export function sortMessages(messages: readonly StreamMessage[]): StreamMessage[] {
  return [...messages].sort((a, b) => createdAt(a) - createdAt(b) || compareText(a.info.id, b.info.id));
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Where a message lies, looking from the newest: the stream almost always touches the last messages. */
function indexOfMessage(messages: readonly StreamMessage[], messageId: string): number {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].info.id === messageId) return i;
  return -1;
}

/** Adds a new message (no parts, list re-sorted) or gives an existing one the new info, keeping its parts. */
export function upsertMessageInfo(messages: readonly StreamMessage[], info: StreamMessageInfo): readonly StreamMessage[] {
  const index = indexOfMessage(messages, info.id);
  if (index < 0) return sortMessages([...messages, { info, parts: [] }]);
  // An info equal to the stored one changes nothing (the stream repeats them).
  const shared = replaceEqualDeep(messages[index].info, info);
  if (messages[index].info === shared) return messages;
  const next = [...messages];
  next[index] = { info: shared, parts: messages[index].parts };
  return noteInPlace(messages, next, [index]);
}

/** A stand-in assistant message for a part whose message has not arrived yet. */
export function placeholderAssistantMessage(part: StreamPart, now: number): StreamMessageInfo {
  return {
    id: textOf(part.messageID),
    sessionID: textOf(part.sessionID),
    role: 'assistant',
    time: { created: now },
    parentID: '',
    modelID: '',
    providerID: '',
    mode: '',
    agent: '',
    path: { cwd: '', root: '' },
    cost: 0,
    tokens: { input: 0, output: 0, reasoning: 0, cache: { read: 0, write: 0 } },
  };
}

function mergedPart(stored: StreamPart, incoming: StreamPart, delta: string): StreamPart {
  if (!delta || incoming.type !== 'text' || typeof stored.text !== 'string' || stored.text.endsWith(delta)) return incoming;
  return { ...incoming, text: stored.text + delta };
}

/**
 * Upserts a part into its message. A missing message becomes a placeholder
 * assistant message; a new part is appended and the parts sorted by id; an
 * existing part is replaced, except that a text delta the stored text does not
 * already end with is appended to the stored text.
 */
export function upsertPart(messages: readonly StreamMessage[], part: StreamPart, delta = '', now = Date.now()): readonly StreamMessage[] {
  const messageId = textOf(part.messageID);
  const index = indexOfMessage(messages, messageId);
  if (index < 0) return sortMessages([...messages, { info: placeholderAssistantMessage(part, now), parts: [part] }]);
  const message = messages[index];
  const at = message.parts.findIndex((stored) => stored.id === part.id);
  let parts: StreamPart[];
  if (at < 0) {
    parts = [...message.parts, part].sort((a, b) => compareText(a.id, b.id));
  } else {
    const next = replaceEqualDeep(message.parts[at], mergedPart(message.parts[at], part, delta));
    if (next === message.parts[at]) return messages;
    parts = [...message.parts];
    parts[at] = next;
  }
  const out = [...messages];
  out[index] = { info: message.info, parts };
  return noteInPlace(messages, out, [index]);
}

/** Appends a delta to a text field of a part; the same list when the part is missing, the field is not text or nothing changes. */
export function appendPartDelta(
  messages: readonly StreamMessage[],
  ref: { messageID: string; partID: string; field: string; delta: string },
): readonly StreamMessage[] {
  if (!ref.delta) return messages;
  const index = indexOfMessage(messages, ref.messageID);
  if (index < 0) return messages;
  const message = messages[index];
  const at = message.parts.findIndex((part) => part.id === ref.partID);
  if (at < 0) return messages;
  const part = message.parts[at];
  const current = part[ref.field];
  if (current !== undefined && current !== null && typeof current !== 'string') return messages;
  const parts = [...message.parts];
  parts[at] = { ...part, [ref.field]: (current ?? '') + ref.delta };
  const out = [...messages];
  out[index] = { info: message.info, parts };
  return noteInPlace(messages, out, [index]);
}

export function removeMessage(messages: readonly StreamMessage[], messageId: string): readonly StreamMessage[] {
  return indexOfMessage(messages, messageId) >= 0 ? messages.filter((message) => message.info.id !== messageId) : messages;
}

export function removePart(messages: readonly StreamMessage[], messageId: string, partId: string): readonly StreamMessage[] {
  const index = indexOfMessage(messages, messageId);
  if (index < 0 || !messages[index].parts.some((part) => part.id === partId)) return messages;
  const out = [...messages];
  out[index] = { info: messages[index].info, parts: messages[index].parts.filter((part) => part.id !== partId) };
  return noteInPlace(messages, out, [index]);
}

/** Whether a value read from the cache is a message list this module can fold. */
export function asMessageList(value: unknown): readonly StreamMessage[] {
  if (!Array.isArray(value)) return [];
  // A list the folds wrote is one: the check would walk the whole session on every event.
  if (isFoldedList(value)) return value as StreamMessage[];
  return value.every((entry) => isRecord(entry) && isRecord(entry.info) && Array.isArray(entry.parts)) ? (value as StreamMessage[]) : [];
}
