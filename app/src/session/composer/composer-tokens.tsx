import { X } from 'lucide-react';
import { memo } from 'react';

import { SessionCommandToken } from '@/messages/parts';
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
      {commandToken ? (
        <SessionCommandToken source={commandToken.kind} value={commandToken.value} onRemove={onRemoveCommand} removeLabel={`移除 ${commandToken.value}`} />
      ) : null}
      {mentionTokens.map((token) => (
        <span key={token.selectionValue} className="inline-flex items-center gap-1 rounded-md bg-muted px-1.5 py-0.5 text-xs" data-kind={token.kind}>
          {token.label}
          <button type="button" aria-label={`移除 ${token.label}`} className="rounded opacity-70 hover:opacity-100" onClick={() => onRemoveMention(token)}>
            <X className="size-3" aria-hidden />
          </button>
        </span>
      ))}
    </div>
  );
});
