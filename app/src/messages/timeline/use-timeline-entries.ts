// The timeline's entries (blocks with the failure notices after them) from
// those of the last committed render: a streamed delta that changes one block
// and no notice makes one new entry and keeps every other entry object. While
// only the newest messages are planned (from `from` on), the notices of the
// earlier ones wait for their blocks.
import { useLayoutEffect, useMemo, useRef } from 'react';

import type { ErrorTurn } from '@/core/store/app-store';
import { mapChanged } from '@/lib/map-changed';
import { buildErrorNotices, messageNotice, placeErrorNotices, type ErrorNotice } from './error-notices';
import type { TimelineMessage } from './message-plans';
import type { TimelineBlock } from './timeline-blocks';
import { plainEntry, timelineEntries, type TimelineEntry } from './timeline-rows';

interface EntriesState {
  messages: readonly TimelineMessage[];
  /** Each message's own notice (or null), by position. */
  ownNotices: readonly (ErrorNotice | null)[];
  turns: readonly ErrorTurn[];
  notices: readonly ErrorNotice[];
  from: number;
  blocks: readonly TimelineBlock[];
  /** Each block's entry while no notice is placed, by position. */
  plain: readonly (TimelineEntry | null)[];
  entries: readonly TimelineEntry[];
}

/** The next entries state, sharing with `previous` what did not change. */
export function nextEntries(previous: EntriesState | null, messages: readonly TimelineMessage[], turns: readonly ErrorTurn[], blocks: readonly TimelineBlock[], from = 0): EntriesState {
  const ownNotices = mapChanged(previous?.messages ?? null, previous?.ownNotices ?? null, messages, messageNotice);
  const notices = previous && previous.ownNotices === ownNotices && previous.turns === turns ? previous.notices : buildErrorNotices(messages, turns);
  const shown = from > 0 && notices.length ? plannedNotices(messages, notices, from) : notices;
  if (shown.length) {
    const entries = timelineEntries(blocks, placeErrorNotices(blocks, messages, shown));
    return { messages, ownNotices, turns, notices, from, blocks, plain: [], entries };
  }
  const plain = mapChanged(previous?.plain.length ? previous.blocks : null, previous?.plain.length ? previous.plain : null, blocks, plainEntry);
  if (previous && plain === previous.plain) return { ...previous, messages, ownNotices, turns, notices, from };
  let entries = plain as TimelineEntry[];
  for (let i = 0; i < plain.length; i++) {
    if (plain[i] === null) {
      entries = plain.filter((entry): entry is TimelineEntry => entry !== null);
      break;
    }
  }
  return { messages, ownNotices, turns, notices, from, blocks, plain, entries };
}

/** The notices that follow a planned message (or the end). */
function plannedNotices(messages: readonly TimelineMessage[], notices: readonly ErrorNotice[], from: number): readonly ErrorNotice[] {
  const earlier = new Set<string>();
  for (let i = 0; i < from; i++) earlier.add(messages[i].info.id);
  return notices.filter((notice) => !notice.afterMessageID || !earlier.has(notice.afterMessageID));
}

export function useTimelineEntries(messages: readonly TimelineMessage[], turns: readonly ErrorTurn[], blocks: readonly TimelineBlock[], from = 0): readonly TimelineEntry[] {
  const committed = useRef<EntriesState | null>(null);
  const state = useMemo(() => nextEntries(committed.current, messages, turns, blocks, from), [messages, turns, blocks, from]);
  useLayoutEffect(() => {
    committed.current = state;
  }, [state]);
  return state.entries;
}
