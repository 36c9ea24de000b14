// A session's message list in the query cache. A list the stream's folds
// wrote already shares every unchanged message with the list before it, and
// a deep comparison would walk the whole session again on every delta: such
// lists are marked and stored as they are. A fetched list is compared deeply
// with the cached one, so the messages that did not change keep their objects.
import { replaceEqualDeep } from '@tanstack/react-query';

const folded = new WeakSet<object>();

/** Marks a list a fold made from the cached one; returns it. */
export function markFoldedList<T extends object>(list: T): T {
  folded.add(list);
  return list;
}

export const isFoldedList = (value: unknown): boolean => typeof value === 'object' && value !== null && folded.has(value);

/** The `structuralSharing` of message list queries. */
export function shareMessageList(previous: unknown, next: unknown): unknown {
  return isFoldedList(next) ? next : replaceEqualDeep(previous, next);
}
