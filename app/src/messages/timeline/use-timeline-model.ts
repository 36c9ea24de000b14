// Plans and blocks of the list, recomputed when their inputs change; blocks
// whose content did not change keep their identity across renders.
import { useSelector } from '@tanstack/react-store';
import { useLayoutEffect, useMemo, useRef } from 'react';

import { appStore } from '@/core/store/app-store';
import { buildMessagePlans, type MessagePlansResult, type TimelineMessage } from './message-plans';
import { reuseUnchangedBlocks } from './stable-blocks';
import { buildTimelineBlocks, type TimelineBlock } from './timeline-blocks';

export interface TimelineModel extends Omit<MessagePlansResult, 'messagePlans'> {
  blocks: TimelineBlock[];
}

export function useTimelineModel(messages: readonly TimelineMessage[], sessionId: string | null, showThinking: boolean, hasQuestion: boolean): TimelineModel {
  const activeRunSessionId = useSelector(appStore, (s) => s.composer.activeRunSessionId);
  const plans = useMemo(
    () => buildMessagePlans({ messages, sessionId, activeRunSessionId, showThinking, suppressQuestion: hasQuestion }),
    [messages, sessionId, activeRunSessionId, showThinking, hasQuestion],
  );
  const previous = useRef<TimelineBlock[]>([]);
  const blocks = useMemo(() => reuseUnchangedBlocks(previous.current, buildTimelineBlocks(plans.messagePlans)), [plans]);
  // Remembered after the render commits; a discarded render leaves the last committed blocks in place.
  useCommitted(previous, blocks);
  return { blocks, footerToolParts: plans.footerToolParts, latestStreamingMessageId: plans.latestStreamingMessageId, runStatus: plans.runStatus };
}

function useCommitted<T>(ref: { current: T }, value: T): void {
  useLayoutEffect(() => {
    ref.current = value;
  }, [ref, value]);
}
