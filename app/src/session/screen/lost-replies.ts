// A reply whose engine ended while it streamed (a crash, or the engine stopped
// for another folder) stays unfinished in OpenCode's store for good, and a
// prompt whose engine ended before OpenCode asked the model has no reply at
// all. Once the selected workspace's run state has been read from its engine
// and the session does not run, such a reply is shown as a stopped one: no
// "发送中" or "回复中" line under it for ever, and the notice a stopped reply
// gets; a prompt left with no answer at all (no reply, or a reply that ended
// before it held anything) says so and offers to send it again.
import { useSelector } from '@tanstack/react-store';
import { useMemo } from 'react';

import { appStore, type AppState } from '@/core/store/app-store';
import { notAnsweredInfo } from '@/messages/timeline/error-notices';
import { isUnfinishedAssistant, type TimelineMessage } from '@/messages/timeline/message-plans';
import { usePendingSends } from '@/session/composer/pending-sends';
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

// One marked copy per message object, as for the stopped ones.
const notAnsweredCopies = new WeakMap<TimelineMessage, TimelineMessage>();

function notAnsweredCopy<M extends TimelineMessage>(message: M, resend: string): M {
  let copy = notAnsweredCopies.get(message) as M | undefined;
  if (!copy) {
    const info = message.info as TimelineMessage['info'] & { time?: { created?: number; completed?: number } };
    const created = typeof info.time?.created === 'number' ? info.time.created : 0;
    // a reply marked so is over too
    const ended = info.role === 'user' ? info : { ...info, time: { ...info.time, completed: info.time?.completed ?? created } };
    copy = { ...message, info: notAnsweredInfo(ended, resend) };
    notAnsweredCopies.set(message, copy);
  }
  return copy;
}

const isUser = (message: TimelineMessage) => message.info.role === 'user';

/** Whether a reply holds anything of an answer: text, reasoning, a tool call or a file. */
const holdsAnswer = (message: TimelineMessage) =>
  message.parts.some((part) =>
    part.type === 'text' || part.type === 'reasoning' ? String(part.text ?? '').trim() !== '' : ['tool', 'file', 'patch', 'subtask', 'agent'].includes(String(part.type)),
  );

/**
 * The list with each unfinished reply shown as stopped and a last prompt left
 * without an answer marked so; the list itself when it has neither.
 * `prompting`: a prompt of this window is still on its way to the session,
 * whose reply answers for the one before it.
 */
export function settleLostReplies<M extends TimelineMessage>(messages: readonly M[], prompting = false): readonly M[] {
  let out: M[] | null = null;
  let prompt: string | null = null;
  for (let i = 0; i < messages.length; i++) {
    const message = messages[i];
    if (isUser(message)) prompt = message.info.id;
    if (!isUnfinishedAssistant(message)) continue;
    out ??= messages.slice();
    out[i] = !holdsAnswer(message) && prompt && i === messages.length - 1 && !prompting ? notAnsweredCopy(message, prompt) : stoppedCopy(message);
  }
  const last = messages.length - 1;
  if (last >= 0 && isUser(messages[last]) && !prompting) {
    out ??= messages.slice();
    out[last] = notAnsweredCopy(messages[last], messages[last].info.id);
  }
  return out ?? messages;
}

/** The engine's run state is known and the session has no run: an unfinished reply there was lost. */
export const sessionRunEnded = (state: AppState, sessionId: string | null) => state.runStateSynced && !isSessionRunActive(state, sessionId);

export function useLostRepliesSettled<M extends TimelineMessage>(messages: readonly M[], sessionId: string | null, workspaceId: string | null = null): readonly M[] {
  const ended = useSelector(appStore, (state) => sessionRunEnded(state, sessionId));
  const prompting = usePendingSends(workspaceId, sessionId).some((item) => item.state !== 'unsent');
  return useMemo(() => (ended ? settleLostReplies(messages, prompting) : messages), [ended, messages, prompting]);
}
