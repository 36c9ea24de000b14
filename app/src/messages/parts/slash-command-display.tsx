import { memo } from 'react';

import { SessionCommandToken } from './session-command-token';

export interface SlashCommandDisplayProps {
  command?: { command?: string; arguments?: string; source?: string } | null;
}

/** A user message sent as a slash command: the command chip and its arguments. */
export const SlashCommandDisplay = memo(function SlashCommandDisplay({ command }: SlashCommandDisplayProps) {
  const name = command?.command?.trim() ?? '';
  if (!name) return null;
  const args = command?.arguments?.trim() ?? '';
  return (
    <div data-testid="message-slash-command" className="flex flex-wrap items-center justify-end gap-2">
      <SessionCommandToken source={command?.source} value={name} />
      {args ? (
        <span data-testid="message-slash-command-arguments" className="whitespace-pre-wrap text-sm">
          {args}
        </span>
      ) : null}
    </div>
  );
});
