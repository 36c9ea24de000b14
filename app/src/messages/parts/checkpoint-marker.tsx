import { Bookmark } from 'lucide-react';
import { memo } from 'react';

import type { StreamPart } from '@/workspace/events/message-folds';
import { trimmedText } from '@/workspace/events/stream-event';
import { Button } from '@/ui/button';

/** A snapshot the run took, as a thin marker line. */
export const CheckpointMarker = memo(function CheckpointMarker({ part }: { part: StreamPart }) {
  const snapshot = trimmedText(part.snapshot) || '快照';
  return (
    <div data-testid="message-checkpoint" className="my-1 flex items-center gap-2 text-xs text-muted-foreground">
      <span className="h-px flex-1 bg-border" />
      <Bookmark className="size-3.5" aria-hidden />
      <Button variant="ghost" size="sm" disabled title={snapshot} className="h-6 max-w-48 px-2 font-mono">
        <span className="truncate">{snapshot}</span>
      </Button>
      <span className="h-px flex-1 bg-border" />
    </div>
  );
});
