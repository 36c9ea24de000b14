import { ChevronDown, ChevronUp } from 'lucide-react';
import { memo, useMemo, useState } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { ImageRecord } from './image-record';
import { MessageResponse } from './message-response';
import { foldUserText } from './user-text';

export interface UserTextBlockProps {
  text: string;
  messageId: string;
  workspaceConfig?: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

/**
 * What the user wrote, with every line break kept; a long text shows its
 * first lines and a button that unfolds the rest.
 */
export const UserTextBlock = memo(function UserTextBlock({ text, messageId, workspaceConfig, onPreviewImage }: UserTextBlockProps) {
  const [open, setOpen] = useState(false);
  const fold = useMemo(() => foldUserText(text), [text]);
  if (!text.trim()) return null;
  const shown = fold.folded && !open ? fold.head : text;
  return (
    <div data-testid="message-text-block" data-text-of={messageId} data-user-text={fold.folded ? (open ? 'expanded' : 'folded') : undefined}>
      <MessageResponse hardBreaks workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage}>
        {shown}
      </MessageResponse>
      {fold.folded ? (
        <button
          type="button"
          className="mt-1.5 inline-flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground"
          aria-expanded={open}
          onClick={() => setOpen((value) => !value)}
        >
          {open ? <ChevronUp className="size-3.5" aria-hidden /> : <ChevronDown className="size-3.5" aria-hidden />}
          {open ? '收起' : `展开全部（共 ${fold.lines} 行）`}
        </button>
      ) : null}
    </div>
  );
});
