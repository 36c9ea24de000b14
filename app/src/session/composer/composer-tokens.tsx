import { memo } from 'react';

import { SessionCommandToken } from '@/messages/parts/session-command-token';
import type { PickerItem } from './picker-items';

export interface ComposerTokensProps {
  commandToken: PickerItem | null;
  mentionTokens: PickerItem[];
  onRemoveCommand: () => void;
  onRemoveMention: (token: PickerItem) => void;
}

/** The picked command and mentions, shown above the text. */
export const ComposerTokens = memo(function ComposerTokens({ commandToken, mentionTokens, onRemoveCommand, onRemoveMention }: ComposerTokensProps) {
  if (!commandToken && mentionTokens.length === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-1.5 px-3 pt-2" data-testid="composer-tokens">
      {commandToken ? <SessionCommandToken source={commandToken.kind} value={commandToken.value} onRemove={onRemoveCommand} /> : null}
      {mentionTokens.map((token) => (
        <SessionCommandToken
          key={token.selectionValue}
          source={token.kind}
          value={token.label}
          onRemove={() => onRemoveMention(token)}
          removeLabel={`移除 ${token.label}`}
        />
      ))}
    </div>
  );
});
