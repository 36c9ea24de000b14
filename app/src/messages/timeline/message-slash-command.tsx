import { SessionCommandToken } from '@/messages/parts';
import type { TimelineMessage } from './message-plans';

/** A user message sent as a slash command: the command chip and its arguments. */
export function MessageSlashCommand({ command }: { command: NonNullable<TimelineMessage['command']> }) {
  const name = command.command?.trim() ?? '';
  if (!name) return null;
  const args = command.arguments?.trim() ?? '';
  return (
    <div data-testid="message-slash-command" className="flex flex-wrap items-center justify-end gap-2">
      <SessionCommandToken source={command.source ?? 'command'} value={name} />
      {args ? (
        <span data-testid="message-slash-command-arguments" className="whitespace-pre-wrap text-sm">
          {args}
        </span>
      ) : null}
    </div>
  );
}
