import { Brain, LoaderCircle } from 'lucide-react';

import type { RunStatus } from './message-plans';
import { AssistantBubble } from './assistant-bubble';

/** The one-line state of a running reply. */
export function RunStatusLine({ status }: { status: RunStatus }) {
  const thinking = status.tone === 'thinking';
  return (
    <AssistantBubble>
      <div role="status" aria-live="polite" data-tone={status.tone} className="flex items-center gap-2 text-sm text-muted-foreground">
        {thinking ? <Brain className="size-4" aria-hidden /> : <LoaderCircle className="size-4 animate-spin" aria-hidden />}
        <span className={thinking ? 'animate-pulse' : undefined}>{status.label}</span>
      </div>
    </AssistantBubble>
  );
}
