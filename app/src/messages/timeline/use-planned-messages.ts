// A long session is planned from its newest messages back: the first render
// plans only the last turns (enough to fill the view where a session opens),
// and the earlier messages are planned a chunk at a time in the frames after
// it. A message the list must reveal (the current search match, the selected
// message) is planned at once, with what follows it. Plans start at a user
// prompt, so a run of step-only replies is never cut in two.
import { useEffect, useMemo, useRef, useState } from 'react';

import type { TimelineMessage } from './message-plans';

/** Messages planned in the first render of a long session. */
export const FIRST_PLANNED = 120;
/** Earlier messages planned in each later frame. */
export const PLAN_CHUNK = 400;
/** Messages planned before a message to reveal, so it does not sit at the very top of what is planned. */
const REVEAL_MARGIN = 8;

/** The start of the turn that holds `index`: the user prompt at or before it, else 0. */
export function turnStart(messages: readonly TimelineMessage[], index: number): number {
  let i = Math.min(Math.max(0, index), messages.length - 1);
  while (i > 0 && messages[i].info.role !== 'user') i--;
  return Math.max(0, i);
}

/** Where the first render of `messages` starts planning. */
export const firstPlannedIndex = (messages: readonly TimelineMessage[]) => (messages.length > FIRST_PLANNED ? turnStart(messages, messages.length - FIRST_PLANNED) : 0);

/** Where planning starts once the chunk before `from` is planned too. */
export const nextPlannedIndex = (messages: readonly TimelineMessage[], from: number) => (from <= PLAN_CHUNK ? 0 : turnStart(messages, from - PLAN_CHUNK));

/** Where planning starts so that `messageId` (when the list holds it) is planned. */
export function plannedIndexFor(messages: readonly TimelineMessage[], from: number, messageId: string | null): number {
  if (!messageId || from === 0) return from;
  for (let i = from - 1; i >= 0; i--) if (messages[i].info.id === messageId) return turnStart(messages, i - REVEAL_MARGIN);
  return from;
}

/** The index of the message with `id`, looked for first where it was last time. */
function indexOfId(messages: readonly TimelineMessage[], id: string, hint: number): number {
  if (messages[hint]?.info.id === id) return hint;
  return messages.findIndex((message) => message.info.id === id);
}

export interface PlannedMessages {
  /** The messages to plan: the list from `from` on. */
  messages: readonly TimelineMessage[];
  /** The index of the first planned message; 0 once the whole list is planned. */
  from: number;
}

/**
 * The part of `messages` the timeline plans now. The first planned message
 * is remembered by id, so messages arriving after it (a new reply) or before
 * it (earlier messages loaded) leave it where it is; a list without it (a
 * session switched in place) starts over.
 */
export function usePlannedMessages(messages: readonly TimelineMessage[], revealId: string | null): PlannedMessages {
  // The id of the first planned message; null once everything is planned; undefined before the first non-empty list.
  const [firstId, setFirstId] = useState<string | null | undefined>(undefined);
  const lastFrom = useRef(0);
  let from = 0;
  if (firstId === undefined) from = firstPlannedIndex(messages);
  else if (firstId !== null) {
    const at = indexOfId(messages, firstId, lastFrom.current);
    from = at < 0 ? firstPlannedIndex(messages) : at;
  }
  from = plannedIndexFor(messages, from, revealId);

  const messagesRef = useRef(messages);
  useEffect(() => {
    messagesRef.current = messages;
    lastFrom.current = from;
  });
  // Remembers where planning starts now (a reveal may have moved it), then plans the next chunk after the frame is painted.
  const id = messages.length ? (from > 0 ? messages[from].info.id : null) : undefined;
  useEffect(() => {
    setFirstId(id);
    if (!id) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        const list = messagesRef.current;
        const at = indexOfId(list, id, lastFrom.current);
        if (at < 0) return;
        const next = nextPlannedIndex(list, at);
        setFirstId(next > 0 ? list[next].info.id : null);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [id]);

  const planned = useMemo(() => (from > 0 ? messages.slice(from) : messages), [messages, from]);
  return { messages: planned, from };
}
