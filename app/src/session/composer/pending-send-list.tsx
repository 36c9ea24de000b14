import { LoaderCircle } from 'lucide-react';
import { memo } from 'react';

import { Button } from '@/ui/button';
import type { PendingSend } from './pending-sends';

export const SENDING_LABEL = '发送中';

export interface PendingSendListProps {
  items: readonly PendingSend[];
  /** Whether the composer is empty, so an unsent prompt can go back into it. */
  canRestore: boolean;
  onRestore: (item: PendingSend) => void;
  onDiscard: (item: PendingSend) => void;
}

/** The prompts sent from this thread that its messages do not list yet, as user bubbles where the thread ends. */
export const PendingSendList = memo(function PendingSendList({ items, canRestore, onRestore, onDiscard }: PendingSendListProps) {
  if (!items.length) return null;
  return (
    <ol aria-label="待发送的消息" className="mb-2 flex flex-col items-end gap-1.5" data-testid="pending-sends">
      {items.map((item) => (
        <li key={item.key} data-testid="pending-send" data-state={item.state} className="flex max-w-[92%] min-w-0 flex-col items-end gap-1">
          <div className={item.state === 'unsent' ? 'rounded-2xl border border-destructive/40 bg-muted px-4 py-2.5 text-sm' : 'rounded-2xl bg-muted px-4 py-2.5 text-sm'}>
            <p className="line-clamp-6 whitespace-pre-wrap break-words">{item.text}</p>
            {item.attachments.length ? <p className="mt-1 text-xs text-muted-foreground">{item.attachments.join('、')}</p> : null}
          </div>
          {item.state === 'sending' ? (
            <p role="status" className="flex items-center gap-1 text-xs text-muted-foreground">
              <LoaderCircle className="size-3 animate-spin" aria-hidden />
              {SENDING_LABEL}
              {item.note ? <span>· {item.note}</span> : null}
            </p>
          ) : null}
          {item.state === 'unsent' ? (
            <div role="alert" className="flex flex-wrap items-center justify-end gap-1.5 text-xs">
              <span className="text-destructive">未发送：{item.note}</span>
              <Button size="sm" variant="outline" className="h-6 px-2 text-xs" disabled={!canRestore} title={canRestore ? undefined : '输入框中已有内容'} onClick={() => onRestore(item)}>
                放回输入框
              </Button>
              <Button size="sm" variant="ghost" className="h-6 px-2 text-xs" onClick={() => onDiscard(item)}>
                删除
              </Button>
            </div>
          ) : null}
        </li>
      ))}
    </ol>
  );
});
