import { ChevronDown, FileText, GitCommit } from 'lucide-react';
import { memo, useState } from 'react';

import { cn } from '@/lib/cn';
import type { StreamPart } from '@/workspace/events/message-folds';
import { trimmedText } from '@/workspace/events/stream-event';
import { Badge } from '@/ui/badge';
import { CopyButton } from './copy-button';

/** A patch the run applied: its short hash and the files it touched. */
export const PatchCommitCard = memo(function PatchCommitCard({ part }: { part: StreamPart }) {
  const hash = trimmedText(part.hash);
  const short = hash ? hash.slice(0, 7) : 'unknown';
  const files = (Array.isArray(part.files) ? part.files : []).filter((file): file is string => typeof file === 'string' && file.trim() !== '');
  const [open, setOpen] = useState(files.length > 0);
  return (
    <div data-testid="message-patch-commit" data-state={open ? 'open' : 'closed'} className="my-1 rounded-md border border-border text-sm">
      <div className="flex items-center gap-2 px-3 py-2">
        <GitCommit className="size-4 text-muted-foreground" aria-hidden />
        <button type="button" aria-expanded={open} className="flex min-w-0 flex-1 flex-col text-left" onClick={() => setOpen(!open)}>
          <span className="font-medium">{`Patch ${short}`}</span>
          <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
            <span className="font-mono" data-testid="message-patch-hash">{short}</span>
            <span>•</span>
            <span>{`${files.length} files`}</span>
          </span>
        </button>
        {hash ? <CopyButton text={hash} label="复制补丁哈希" /> : null}
        <ChevronDown className={cn('size-3.5 text-muted-foreground transition-transform', open && 'rotate-180')} aria-hidden />
      </div>
      {open && files.length ? (
        <ul className="flex flex-col gap-1 border-t border-border px-3 py-2">
          {files.map((file) => (
            <li key={file} className="flex items-center gap-2 text-xs">
              <Badge variant="outline">M</Badge>
              <FileText className="size-3.5 text-muted-foreground" aria-hidden />
              <span className="truncate font-mono">{file}</span>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
});
