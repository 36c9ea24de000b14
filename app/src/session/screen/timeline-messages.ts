// The timeline reads a slash command from `command`; the prompt helpers keep
// it under `slashCommand`. Both are carried, and each message keeps one
// stable copy so unchanged rows keep their identity between renders.
import type { SessionMessage } from '@/clients/prompts/messages';
import type { TimelineMessage } from '@/messages/timeline/message-plans';

export type ScreenMessage = SessionMessage & TimelineMessage;

const copies = new WeakMap<SessionMessage, ScreenMessage>();

export function withTimelineCommand(message: SessionMessage): ScreenMessage {
  const command = message.slashCommand;
  if (!command || message.command === command) return message as ScreenMessage;
  let copy = copies.get(message);
  if (!copy) {
    copy = { ...message, command } as ScreenMessage;
    copies.set(message, copy);
  }
  return copy;
}
