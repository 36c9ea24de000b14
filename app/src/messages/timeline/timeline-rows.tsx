// The timeline's rows as a flat list of entries: each shown block with the
// failure notices that follow it, plus the notices before the first block and
// after the last. The list mounts only the entries near the view, so an entry
// is the unit it measures and positions.
import { memo } from 'react';

import { searchRowState } from '../streaming/search-highlight';
import { ErrorNoticeRow } from './error-notice-row';
import type { ErrorNotice } from './error-notices';
import { useLiveEntry } from './live-entries';
import { MessageRow } from './message-row';
import type { TimelineRowProps } from './row-props';
import { StepsClusterRow } from './steps-cluster-row';
import { blockKey } from './stable-blocks';
import type { TimelineBlock } from './timeline-blocks';

export interface TimelineEntry {
  key: string;
  block: TimelineBlock | null;
  /** Failed replies shown after the block (or alone, at the start or the end). */
  notices: readonly ErrorNotice[] | null;
}

/** A session error stands as a notice of its own; its message block draws nothing. */
const drawsNothing = (block: TimelineBlock) => block.kind === 'message' && !block.isUser && block.messageId.startsWith('session-error:');

const noNotices: ReadonlyMap<string, readonly ErrorNotice[]> = new Map();

// An entry without notices per block: a block that did not change keeps its entry (and its row skips the render).
const plainEntries = new WeakMap<TimelineBlock, TimelineEntry>();

function entryOf(block: TimelineBlock): TimelineEntry {
  let entry = plainEntries.get(block);
  if (!entry) plainEntries.set(block, (entry = { key: blockKey(block), block, notices: null }));
  return entry;
}

/** A block's entry when no notice follows it; null for a block that draws nothing. */
export const plainEntry = (block: TimelineBlock): TimelineEntry | null => (drawsNothing(block) ? null : entryOf(block));

/** The entries in order; `errorNotices` is keyed by the block they follow ('start', a block key, or 'end'). */
export function timelineEntries(blocks: readonly TimelineBlock[], errorNotices: ReadonlyMap<string, readonly ErrorNotice[]> = noNotices): TimelineEntry[] {
  const entries: TimelineEntry[] = [];
  const start = errorNotices.get('start');
  if (start?.length) entries.push({ key: 'notices:start', block: null, notices: start });
  for (const block of blocks) {
    const plain = entryOf(block);
    const after = errorNotices.size ? (errorNotices.get(plain.key) ?? null) : null;
    if (!drawsNothing(block)) entries.push(after ? { key: plain.key, block, notices: after } : plain);
    else if (after?.length) entries.push({ key: `notices:${plain.key}`, block: null, notices: after });
  }
  const end = errorNotices.get('end');
  if (end?.length) entries.push({ key: 'notices:end', block: null, notices: end });
  return entries;
}

/** The message ids an entry shows. */
export const entryMessageIds = (entry: TimelineEntry): readonly string[] =>
  !entry.block ? [] : entry.block.kind === 'message' ? [entry.block.messageId] : entry.block.messageIds;

/** The index of the entry that shows a message (its own row or a cluster listing it), or -1. */
export function entryIndexOf(entries: readonly TimelineEntry[], messageId: string): number {
  return entries.findIndex((entry) => entryMessageIds(entry).includes(messageId));
}

export interface TimelineEntryRowProps extends Omit<TimelineRowProps, 'searchState'> {
  entry: TimelineEntry;
  searchMatchMessageId: string | null;
  searchMatchMessageIds: ReadonlySet<string> | undefined;
}

/**
 * One entry; its row renders again on a search change only when its match
 * state changes, and when the entry changes in place (a streaming reply) as
 * the list's live entries tell it, without the list rendering again.
 */
export const TimelineEntryRow = memo(function TimelineEntryRow({ entry: laidOut, searchMatchMessageId, searchMatchMessageIds, ...shared }: TimelineEntryRowProps) {
  const entry = useLiveEntry(laidOut);
  const { block, notices } = entry;
  const noticeRows = notices?.map((notice) => <ErrorNoticeRow key={notice.id} notice={notice} />) ?? null;
  if (!block) return <>{noticeRows}</>;
  const searchState = searchRowState(entryMessageIds(entry), searchMatchMessageIds, searchMatchMessageId);
  const row =
    block.kind === 'message' ? <MessageRow block={block} searchState={searchState} {...shared} /> : <StepsClusterRow block={block} searchState={searchState} {...shared} />;
  return (
    <>
      {row}
      {noticeRows}
    </>
  );
});
