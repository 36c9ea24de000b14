import { searchRowState } from '../streaming/search-highlight';
import { MessageRow } from './message-row';
import type { TimelineRowProps } from './row-props';
import { StepsClusterRow } from './steps-cluster-row';
import { blockKey } from './stable-blocks';
import type { TimelineBlock } from './timeline-blocks';

export interface TimelineRowsProps extends Omit<TimelineRowProps, 'searchState' | 'searchQuery'> {
  blocks: readonly TimelineBlock[];
  searchHighlightQuery: string;
  searchMatchMessageId: string | null;
  searchMatchMessageIds: ReadonlySet<string> | undefined;
}

/** The blocks as rows; the search text goes only to the rows that match. */
export function TimelineRows({ blocks, searchHighlightQuery, searchMatchMessageId, searchMatchMessageIds, ...shared }: TimelineRowsProps) {
  return (
    <>
      {blocks.map((block) => {
        const ids = block.kind === 'message' ? [block.messageId] : block.messageIds;
        const searchState = searchRowState(ids, searchMatchMessageIds, searchMatchMessageId);
        const searchQuery = searchState === 'none' ? '' : searchHighlightQuery;
        const key = blockKey(block);
        return block.kind === 'message' ? (
          <MessageRow key={key} block={block} searchState={searchState} searchQuery={searchQuery} {...shared} />
        ) : (
          <StepsClusterRow key={key} block={block} searchState={searchState} searchQuery={searchQuery} {...shared} />
        );
      })}
    </>
  );
}
