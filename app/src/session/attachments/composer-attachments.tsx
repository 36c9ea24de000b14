import { FileText, X } from 'lucide-react';
import { memo } from 'react';

import type { ComposerAttachment } from './attachments';

/** The files that travel with the prompt, each with its remove button. */
export const ComposerAttachments = memo(function ComposerAttachments({ attachments, onRemove }: { attachments: ComposerAttachment[]; onRemove: (id: string) => void }) {
  if (!attachments.length) return null;
  return (
    <div className="flex flex-wrap gap-2 px-3 pt-2" data-testid="composer-attachments">
      {attachments.map((attachment) => (
        <div key={attachment.id} className="flex items-center gap-1.5 rounded-md border border-border bg-muted px-2 py-1 text-xs" data-attachment-name={attachment.name}>
          {attachment.previewUrl ? <img src={attachment.previewUrl} alt="" className="size-6 rounded object-cover" /> : <FileText className="size-4" aria-hidden />}
          <span className="max-w-40 truncate">{attachment.name}</span>
          <button type="button" aria-label={`移除附件 ${attachment.name}`} className="text-muted-foreground hover:text-foreground" onClick={() => onRemove(attachment.id)}>
            <X className="size-3" aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
});
