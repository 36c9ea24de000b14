// The timeline's entries (blocks with the failure notices after them) from
// those of the last committed render: a streamed delta that changes one block
// and no notice makes one new entry and keeps every other entry object; when
// the messages and blocks it changed are few and in place, it replaces their
// entries in a copy of the last ones, with no pass over the rest. While only
// the newest messages are planned (from `from` on), the notices of the
// earlier ones wait for their blocks.
import { useLayoutEffect, useMemo, useRef } from 'react';

import type { ErrorTurn } from '@/core/store/app-store';
import { changedPlaces, mapChanged, noteInPlace } from '@/lib/map-changed';
import { buildErrorNotices, messageNotice, placeErrorNotices, type ErrorNotice } from './error-notices';
import type { TimelineMessage } from './message-plans';
import { blockKey } from './stable-blocks';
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
  /** By block: the index of its entry, or -1 for a block that draws nothing. */
  entryAt: Int32Array;
}

/** Where each block's entry lies (entries hold the drawn blocks in order, with notice-only entries between them). */
function entryPlaces(blocks: readonly TimelineBlock[], entries: readonly TimelineEntry[]): Int32Array {
  const at = new Int32Array(blocks.length).fill(-1);
  let j = 0;
  for (let b = 0; b < blocks.length; b++) {
    while (j < entries.length && !entries[j].block) j++;
    if (j < entries.length && entries[j].block === blocks[b]) at[b] = j++;
  }
  return at;
}

/** Changes of one delta patched in place; more, and the entries are built again. */
const PATCH_LIMIT = 4;

/**
 * The previous entries with those of the blocks that changed in place
 * replaced; null when anything else changed (messages or blocks added,
 * removed or moved, a notice, a block under another key).
 */
function patchEntries(previous: EntriesState, messages: readonly TimelineMessage[], turns: readonly ErrorTurn[], blocks: readonly TimelineBlock[], from: number): EntriesState | null {
  if (previous.turns !== turns || previous.from !== from || previous.ownNotices.length !== messages.length) return null;
  const places = changedPlaces(previous.messages, messages, PATCH_LIMIT);
  // A message replaced by another (a new id) may move where failure notices are placed.
  if (!places || places.some((i) => messages[i].info.id !== previous.messages[i].info.id || messageNotice(messages[i]) !== previous.ownNotices[i])) return null;
  const changed = changedPlaces(previous.blocks, blocks, PATCH_LIMIT);
  if (!changed) return null;
  if (!changed.length) return { ...previous, messages, blocks };
  const entries = previous.entries.slice();
  const at: number[] = [];
  for (const b of changed) {
    const block = blocks[b];
    if (blockKey(block) !== blockKey(previous.blocks[b])) return null;
    const own = plainEntry(block);
    const e = previous.entryAt[b];
    if ((e < 0) !== (own === null)) return null;
    if (e < 0 || !own) continue;
    const old = entries[e];
    entries[e] = old.notices ? { key: old.key, block, notices: old.notices } : own;
    at.push(e);
  }
  noteInPlace(previous.entries, entries, at);
  // The blocks' own entries are kept by block (plainEntry), so the next full pass finds them without this list.
  return { ...previous, messages, blocks, plain: [], entries };
}

/** The next entries state, sharing with `previous` what did not change. */
export function nextEntries(previous: EntriesState | null, messages: readonly TimelineMessage[], turns: readonly ErrorTurn[], blocks: readonly TimelineBlock[], from = 0): EntriesState {
  const patched = previous && patchEntries(previous, messages, turns, blocks, from);
  if (patched) return patched;
  const ownNotices = mapChanged(previous?.messages ?? null, previous?.ownNotices ?? null, messages, messageNotice);
  const notices = previous && previous.ownNotices === ownNotices && previous.turns === turns ? previous.notices : buildErrorNotices(messages, turns);
  const shown = from > 0 && notices.length ? plannedNotices(messages, notices, from) : notices;
  if (shown.length) {
    const entries = timelineEntries(blocks, placeErrorNotices(blocks, messages, shown));
    return { messages, ownNotices, turns, notices, from, blocks, plain: [], entries, entryAt: entryPlaces(blocks, entries) };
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
  return { messages, ownNotices, turns, notices, from, blocks, plain, entries, entryAt: entryPlaces(blocks, entries) };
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
