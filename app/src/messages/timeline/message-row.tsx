// One message of the timeline. Memoised over stable props: while a reply
// streams only its own row renders again.
import { memo, useMemo, useRef } from 'react';

import { cn } from '@/lib/cn';
import { SlashCommandDisplay } from '@/messages/parts';
import { searchRingClass } from '../streaming/search-highlight';
import { useTimelineSearchHighlight } from '../streaming/use-search-highlight';
import { MessageActions } from './message-actions';
import { commandDisplay, messageActionPlan } from './message-actions-rules';
import { MessageGroups } from './message-groups';
import { isUnfinishedAssistant } from './message-plans';
import type { TimelineRowProps } from './row-props';
import type { TimelineBlock } from './timeline-blocks';

export interface MessageRowProps extends TimelineRowProps {
  block: Extract<TimelineBlock, { kind: 'message' }>;
}

export const MessageRow = memo(function MessageRow({ block, searchState, ...rest }: MessageRowProps) {
  const { message, messageId, groups, isUser } = block;
  const rowRef = useRef<HTMLDivElement>(null);
  const display = commandDisplay(message);
  const actions = useMemo(() => messageActionPlan(message, groups, rest.showThinking), [message, groups, rest.showThinking]);
  useTimelineSearchHighlight(rowRef, searchState !== 'none', `${messageId}:${actions?.copyText ?? ''}`);
  const hidden = (!isUser && messageId.startsWith('session-error:')) || (!display && !groups.length);
  if (hidden) return null;
  return (
    <div ref={rowRef} data-message-id={messageId} data-role={isUser ? 'user' : 'assistant'} className={cn('flex flex-col gap-1.5', isUser ? 'items-end' : 'items-start', searchRingClass[searchState])}>
      <div className={cn('message-content flex max-w-[92%] min-w-0 flex-col gap-3', isUser ? 'rounded-2xl bg-muted px-4 py-2.5' : 'w-full')}>
        {display && message.command ? <SlashCommandDisplay command={message.command} /> : <MessageGroups message={message} groups={groups} streaming={isUnfinishedAssistant(message)} {...rest} />}
      </div>
      {actions ? <MessageActions messageId={messageId} plan={actions} /> : null}
    </div>
  );
});
