// A reply whose engine ended while it streamed (a crash, or the engine stopped
// for another folder) stays unfinished in OpenCode's store for good. Once the
// selected workspace's run state has been read from its engine and the
// session does not run, such a reply is shown as a stopped one: no "发送中"
// or "回复中" line under it for ever, and the notice a stopped reply gets.
import { useSelector } from '@tanstack/react-store';
import { useMemo } from 'react';

import { appStore, type AppState } from '@/core/store/app-store';
import { isUnfinishedAssistant, type TimelineMessage } from '@/messages/timeline/message-plans';
import { isSessionRunActive } from '@/workspace/run-state';

// One stopped copy per message object, so the shown list keeps its identity from one render to the next.
const stoppedCopies = new WeakMap<TimelineMessage, TimelineMessage>();

function stoppedCopy<M extends TimelineMessage>(message: M): M {
  let copy = stoppedCopies.get(message) as M | undefined;
  if (!copy) {
    const info = message.info as TimelineMessage['info'] & { time?: { created?: number } };
    const created = typeof info.time?.created === 'number' ? info.time.created : 0;
    copy = { ...message, info: { ...info, time: { ...info.time, completed: created }, error: { name: 'MessageAbortedError', data: { message: '' } } } };
    stoppedCopies.set(message, copy);
  }
  return copy;
}

/** The list with each unfinished reply shown as stopped; the list itself when it has none. */
export function settleLostReplies<M extends TimelineMessage>(messages: readonly M[]): readonly M[] {
  let out: M[] | null = null;
  for (let i = 0; i < messages.length; i++) {
    if (!isUnfinishedAssistant(messages[i])) continue;
    out ??= messages.slice();
    out[i] = stoppedCopy(messages[i]);
  }
  return out ?? messages;
}

/** The engine's run state is known and the session has no run: an unfinished reply there was lost. */
export const sessionRunEnded = (state: AppState, sessionId: string | null) => state.runStateSynced && !isSessionRunActive(state, sessionId);

export function useLostRepliesSettled<M extends TimelineMessage>(messages: readonly M[], sessionId: string | null): readonly M[] {
  const ended = useSelector(appStore, (state) => sessionRunEnded(state, sessionId));
  return useMemo(() => (ended ? settleLostReplies(messages) : messages), [ended, messages]);
}
