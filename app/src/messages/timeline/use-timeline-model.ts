// The timeline's model for the list the screen hands over, built from the
// model of the last committed render: a streamed delta re-plans only the
// message it changed, and unchanged blocks keep their identity.
import { useSelector } from '@tanstack/react-store';
import { useLayoutEffect, useMemo, useRef } from 'react';

import { appStore } from '@/core/store/app-store';
import type { TimelineMessage } from './message-plans';
import { nextTimelineModel, type TimelineModelState } from './timeline-model';

export type TimelineModel = Pick<TimelineModelState, 'blocks' | 'footerToolParts' | 'latestStreamingMessageId' | 'runStatus'>;

export function useTimelineModel(messages: readonly TimelineMessage[], sessionId: string | null, showThinking: boolean, hasQuestion: boolean): TimelineModel {
  const activeRunSessionId = useSelector(appStore, (s) => s.composer.activeRunSessionId);
  const committed = useRef<TimelineModelState | null>(null);
  const model = useMemo(
    () => nextTimelineModel(committed.current, { messages, sessionId, activeRunSessionId, showThinking, suppressQuestion: hasQuestion }),
    [messages, sessionId, activeRunSessionId, showThinking, hasQuestion],
  );
  // Remembered after the render commits; a discarded render leaves the last committed model in place.
  useLayoutEffect(() => {
    committed.current = model;
  }, [model]);
  return model;
}
