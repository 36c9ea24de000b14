import { Fragment } from 'react';

import { searchRowState } from '../streaming/search-highlight';
import { ErrorNoticeRow } from './error-notice-row';
import type { ErrorNotice } from './error-notices';
import { MessageRow } from './message-row';
import type { TimelineRowProps } from './row-props';
import { StepsClusterRow } from './steps-cluster-row';
import { blockKey } from './stable-blocks';
import type { TimelineBlock } from './timeline-blocks';

export interface TimelineRowsProps extends Omit<TimelineRowProps, 'searchState'> {
  blocks: readonly TimelineBlock[];
  /** Failed replies by the key of the block they follow ('start', a block key, or 'end'). */
  errorNotices?: ReadonlyMap<string, readonly ErrorNotice[]>;
  searchMatchMessageId: string | null;
  searchMatchMessageIds: ReadonlySet<string> | undefined;
}

/** The blocks as rows; a row renders again on a search change only when its match state changes. */
const noNotices: ReadonlyMap<string, readonly ErrorNotice[]> = new Map();

const noticeRows = (notices: readonly ErrorNotice[] | undefined) => notices?.map((notice) => <ErrorNoticeRow key={notice.id} notice={notice} />) ?? null;

export function TimelineRows({ blocks, errorNotices = noNotices, searchMatchMessageId, searchMatchMessageIds, ...shared }: TimelineRowsProps) {
  return (
    <>
      {noticeRows(errorNotices.get('start'))}
      {blocks.map((block) => {
        const ids = block.kind === 'message' ? [block.messageId] : block.messageIds;
        const searchState = searchRowState(ids, searchMatchMessageIds, searchMatchMessageId);
        const key = blockKey(block);
        const row =
          block.kind === 'message' ? (
            <MessageRow key={key} block={block} searchState={searchState} {...shared} />
          ) : (
            <StepsClusterRow key={key} block={block} searchState={searchState} {...shared} />
          );
        const after = errorNotices.get(key);
        return after ? (
          <Fragment key={key}>
            {row}
            {noticeRows(after)}
          </Fragment>
        ) : (
          row
        );
      })}
      {noticeRows(errorNotices.get('end'))}
    </>
  );
}
