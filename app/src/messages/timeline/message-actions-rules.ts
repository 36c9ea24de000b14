// Which action buttons a message row offers, and the text "复制消息" copies.
import { hasReusableContent, isPlainUserMessage, type SessionMessage } from '@/clients/prompts/messages';
import { textOf, trimmedText } from '@/workspace/events/stream-event';
import type { TimelineMessage } from './message-plans';
import type { PartGroup } from './timeline-blocks';

export interface MessageActionPlan {
  kind: 'assistant' | 'user';
  canEdit: boolean;
  canResend: boolean;
  copyText: string;
}

export function commandDisplay(message: TimelineMessage): string {
  if (message.info.role !== 'user') return '';
  return trimmedText(message.command?.display);
}

/** The message as the prompt helpers read it: the slash command under its own name. */
const asSessionMessage = (message: TimelineMessage): SessionMessage =>
  ({ ...message, slashCommand: message.command?.display ? message.command : undefined }) as unknown as SessionMessage;

/** Drawn from text alone: a slash command, or merged text and reasoning-only steps with at least one text. */
export function isTextOnly(message: TimelineMessage, groups: readonly PartGroup[]): boolean {
  if (commandDisplay(message)) return true;
  const onlyText = groups.every((g) => (g.kind === 'steps' ? g.parts.every((p) => p.type === 'reasoning') : g.mode === 'grouped-text'));
  return onlyText && groups.some((g) => g.kind === 'text');
}

const shownTexts = (message: TimelineMessage, showThinking: boolean) =>
  message.parts
    .filter((p) => p.synthetic !== true && p.ignored !== true && (p.type === 'text' || (showThinking && p.type === 'reasoning')))
    .map((p) => textOf(p.text))
    .filter((t) => t.trim())
    .join('\n\n')
    .trim();

export function messageCopyText(message: TimelineMessage, showThinking: boolean): string {
  const display = commandDisplay(message);
  if (display) return display;
  if (isPlainUserMessage(asSessionMessage(message))) return shownTexts(message, false);
  return shownTexts(message, showThinking);
}

/** The actions of a row, or null when the message is not drawn from text alone. */
export function messageActionPlan(message: TimelineMessage, groups: readonly PartGroup[], showThinking: boolean): MessageActionPlan | null {
  if (!isTextOnly(message, groups)) return null;
  const isUser = message.info.role === 'user';
  const session = asSessionMessage(message);
  return {
    kind: isUser ? 'user' : 'assistant',
    canEdit: isUser && isPlainUserMessage(session),
    canResend: isUser && hasReusableContent(session),
    copyText: messageCopyText(message, showThinking),
  };
}
