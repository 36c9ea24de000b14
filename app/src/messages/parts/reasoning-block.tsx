import { Brain, ChevronDown } from 'lucide-react';
import { memo } from 'react';

import { cn } from '@/lib/cn';
import { useSmoothStreamingText } from '@/messages/streaming/use-smooth-streaming-text';
import { MessageResponse } from './message-response';
import { useReasoningTimer } from './use-reasoning-timer';

export interface ReasoningBlockProps {
  text: string;
  streamKey: string;
  streaming: boolean;
}

function headline(streaming: boolean, seconds: number | null): string {
  if (streaming || seconds === 0) return 'Thinking...';
  return seconds === null ? 'Thought for a few seconds' : `Thought for ${seconds} seconds`;
}

/** The model's reasoning: open while it streams, closed by itself once a second after. */
export const ReasoningBlock = memo(function ReasoningBlock({ text, streamKey, streaming }: ReasoningBlockProps) {
  const shown = useSmoothStreamingText(text.trim(), { sourceKey: streamKey, streaming });
  const { seconds, open, setOpen } = useReasoningTimer(streaming);
  if (!shown.trim()) return null;
  const thinking = streaming || seconds === 0;
  return (
    <details data-testid="message-reasoning" data-state={open ? 'open' : 'closed'} open={open} className="group/reasoning my-1 text-sm">
      <summary
        className="flex cursor-pointer list-none items-center gap-1.5 text-muted-foreground hover:text-foreground"
        onClick={(event) => {
          event.preventDefault();
          setOpen(!open);
        }}
      >
        <Brain className="size-4" aria-hidden />
        <span className={cn(thinking && 'animate-pulse bg-gradient-to-r from-muted-foreground via-foreground to-muted-foreground bg-clip-text text-transparent')} data-shimmer={thinking || undefined}>
          {headline(streaming, seconds)}
        </span>
        <ChevronDown className={cn('size-3.5 transition-transform', open && 'rotate-180')} aria-hidden />
      </summary>
      <div className="mt-1 border-l-2 border-border pl-3 text-muted-foreground">
        <MessageResponse streaming={streaming}>{shown}</MessageResponse>
      </div>
    </details>
  );
});
