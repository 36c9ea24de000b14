import { memo } from 'react';

import type { CollapsedPaste } from '@/clients/drafts/drafts';
import { Button } from '@/ui/button';

export interface CollapsedPastesProps {
  pastes: CollapsedPaste[];
  onExpand: (paste: CollapsedPaste) => void;
  onRemove: (paste: CollapsedPaste) => void;
}

/** Long pastes folded into labels, each with expand and remove. */
export const CollapsedPastes = memo(function CollapsedPastes({ pastes, onExpand, onRemove }: CollapsedPastesProps) {
  if (pastes.length === 0) return null;
  return (
    <section aria-label="已折叠的粘贴内容" className="px-3 pt-2 text-xs">
      <div className="mb-1 text-muted-foreground">已折叠的粘贴内容</div>
      <ul className="flex flex-col gap-1">
        {pastes.map((paste) => (
          <li key={paste.id} className="flex items-center gap-2 rounded-md bg-muted px-2 py-1" data-testid="collapsed-paste">
            <span className="font-medium">{paste.label}</span>
            <span className="flex-1 text-muted-foreground">{paste.lines} 行</span>
            <Button size="sm" variant="ghost" className="h-6 px-2" onClick={() => onExpand(paste)}>
              展开
            </Button>
            <Button size="sm" variant="ghost" className="h-6 px-2" onClick={() => onRemove(paste)}>
              移除
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
});
