// Consecutive step-only messages of one side drawn as a single row.
import { memo, useRef } from 'react';

import { cn } from '@/lib/cn';
import { searchRingClass } from '../streaming/search-highlight';
import { useTimelineSearchHighlight } from '../streaming/use-search-highlight';
import { isUnfinishedAssistant } from './message-plans';
import { MessageStepGroup } from './message-step-group';
import type { TimelineRowProps } from './row-props';
import type { TimelineBlock } from './timeline-blocks';

export interface StepsClusterRowProps extends TimelineRowProps {
  block: Extract<TimelineBlock, { kind: 'steps-cluster' }>;
}

export const StepsClusterRow = memo(function StepsClusterRow({ block, searchState, showThinking, agents, workspaceConfig, onPreviewImage }: StepsClusterRowProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  const firstId = block.messageIds[0];
  const streaming = isUnfinishedAssistant(block.anchorMessage);
  // The block keeps its identity while its content is unchanged, so it stands for the content.
  useTimelineSearchHighlight(rowRef, searchState !== 'none', block);
  return (
    <div
      ref={rowRef}
      data-testid="message-steps-cluster"
      data-message-id={firstId}
      data-message-ids={block.messageIds.join(' ')}
      className={cn('flex flex-col', block.isUser ? 'items-end' : 'items-start', searchRingClass[searchState])}
    >
      <div className="message-content flex max-w-[92%] min-w-0 flex-col gap-3">
        {block.stepGroups.map((group) => (
          <MessageStepGroup key={group.id} group={group} messageId={firstId} streaming={streaming} showThinking={showThinking} agents={agents} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage} />
        ))}
      </div>
    </div>
  );
});
