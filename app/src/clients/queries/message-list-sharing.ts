// A session's message list in the query cache. A list the stream's folds
// wrote already shares every unchanged message with the list before it, and
// a deep comparison would walk the whole session again on every delta: such
// lists are marked and stored as they are. A fetched list is compared deeply
// with the cached one, so the messages that did not change keep their objects.
//
// A list fetched while the stream folded into the session is older than the
// cache in what the stream wrote after OpenCode answered: stored as it came,
// it took back the reply's latest text, and a part it did not hold yet lost
// every later delta (the reply stood still until the run ended). Such a list
// keeps what the stream added on top of it.
import { replaceEqualDeep } from '@tanstack/react-query';

const folded = new WeakSet<object>();
const fetchedWhileFolding = new WeakSet<object>();
const foldsBySession = new Map<string, number>();

/** Marks a list a fold made from the cached one; returns it. */
export function markFoldedList<T extends object>(list: T): T {
  folded.add(list);
  return list;
}

export const isFoldedList = (value: unknown): boolean => typeof value === 'object' && value !== null && folded.has(value);

/** Called when the stream changed a session's cached messages. */
export function noteStreamFold(sessionId: string): void {
  foldsBySession.set(sessionId, (foldsBySession.get(sessionId) ?? 0) + 1);
}

/** Fetches a session's messages, marking the answer if the stream folded into the session meanwhile. */
export async function fetchMessageList<T>(sessionId: string, fetch: () => Promise<T>): Promise<T> {
  const before = foldsBySession.get(sessionId) ?? 0;
  const list = await fetch();
  if ((foldsBySession.get(sessionId) ?? 0) !== before && typeof list === 'object' && list !== null) fetchedWhileFolding.add(list);
  return list;
}

/** The `structuralSharing` of message list queries. */
export function shareMessageList(previous: unknown, next: unknown): unknown {
  if (isFoldedList(next)) return next;
  if (fetchedWhileFolding.has(next as object) && isMessageList(previous) && isMessageList(next)) return replaceEqualDeep(previous, withStreamFolds(previous, next));
  return replaceEqualDeep(previous, next);
}

interface ListPart {
  id: string;
  text?: unknown;
}

interface ListMessage {
  info: { id: string; time?: { created?: unknown; completed?: unknown } };
  parts: ListPart[];
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const isMessageList = (value: unknown): value is ListMessage[] =>
  Array.isArray(value) && value.every((entry) => isObject(entry) && isObject(entry.info) && typeof entry.info.id === 'string' && Array.isArray(entry.parts));

/** Text the stream appended to since the fetched copy was taken. */
const extendsText = (streamed: unknown, fetched: unknown) =>
  typeof streamed === 'string' && (fetched === undefined || (typeof fetched === 'string' && streamed.length > fetched.length && streamed.startsWith(fetched)));

/**
 * The fetched list, with what the stream added since: the text it appended to
 * a part and the parts it added to a message still being written, and the
 * messages after the last one both lists hold. Anything else is as fetched.
 */
function withStreamFolds(cached: ListMessage[], fetched: ListMessage[]): ListMessage[] {
  const cachedById = new Map(cached.map((message) => [message.info.id, message]));
  const fetchedIds = new Set(fetched.map((message) => message.info.id));
  const merged = fetched.map((message) => {
    const streamed = cachedById.get(message.info.id);
    return streamed ? withStreamParts(streamed, message) : message;
  });
  let lastShared = cached.length - 1;
  while (lastShared >= 0 && !fetchedIds.has(cached[lastShared].info.id)) lastShared--;
  // Without a message in common, the stream's messages count as newer only if they were created after the fetched ones.
  const newestFetched = Number(fetched.at(-1)?.info.time?.created ?? -Infinity);
  const newer = lastShared >= 0 ? cached.slice(lastShared + 1) : cached.filter((message) => Number(message.info.time?.created ?? 0) >= newestFetched);
  return newer.length ? [...merged, ...newer] : merged;
}

function withStreamParts(streamed: ListMessage, fetched: ListMessage): ListMessage {
  // A message OpenCode has finished is whole in its answer.
  if (fetched.info.time?.completed !== undefined) return fetched;
  const streamedParts = new Map(streamed.parts.map((part) => [part.id, part]));
  const fetchedIds = new Set(fetched.parts.map((part) => part.id));
  let changed = false;
  const parts = fetched.parts.map((part) => {
    const mine = streamedParts.get(part.id);
    if (!mine || !extendsText(mine.text, part.text)) return part;
    changed = true;
    return mine;
  });
  const added = streamed.parts.filter((part) => !fetchedIds.has(part.id));
  return changed || added.length ? { ...fetched, parts: [...parts, ...added] } : fetched;
}
