import { ArrowDown } from 'lucide-react';
import { useStickToBottomContext } from 'use-stick-to-bottom';

import { Button } from '@/ui/button';

/** Shown once the reader has scrolled away from the newest content. */
export function ScrollToBottomButton() {
  const { isAtBottom, scrollToBottom } = useStickToBottomContext();
  if (isAtBottom) return null;
  return (
    <Button
      variant="outline"
      size="icon-sm"
      aria-label="滚动到底部"
      onClick={() => void scrollToBottom()}
      className="absolute bottom-4 left-1/2 -translate-x-1/2 rounded-full bg-background shadow-md"
    >
      <ArrowDown className="size-4" aria-hidden />
    </Button>
  );
}
