import { searchRowState } from '../streaming/search-highlight';
import { MessageRow } from './message-row';
import type { TimelineRowProps } from './row-props';
import { StepsClusterRow } from './steps-cluster-row';
import { blockKey } from './stable-blocks';
import type { TimelineBlock } from './timeline-blocks';

export interface TimelineRowsProps extends Omit<TimelineRowProps, 'searchState'> {
  blocks: readonly TimelineBlock[];
  searchMatchMessageId: string | null;
  searchMatchMessageIds: ReadonlySet<string> | undefined;
}

/** The blocks as rows; a row renders again on a search change only when its match state changes. */
export function TimelineRows({ blocks, searchMatchMessageId, searchMatchMessageIds, ...shared }: TimelineRowsProps) {
  return (
    <>
      {blocks.map((block) => {
        const ids = block.kind === 'message' ? [block.messageId] : block.messageIds;
        const searchState = searchRowState(ids, searchMatchMessageIds, searchMatchMessageId);
        const key = blockKey(block);
        return block.kind === 'message' ? (
          <MessageRow key={key} block={block} searchState={searchState} {...shared} />
        ) : (
          <StepsClusterRow key={key} block={block} searchState={searchState} {...shared} />
        );
      })}
    </>
  );
}
