import { CircleAlert, CircleStop } from 'lucide-react';
import { memo } from 'react';

import type { ErrorNotice } from './error-notices';
import { useTimelineHandlers } from './timeline-handlers';

/** A failed reply, in the reply's place: what went wrong and what to do. */
export const ErrorNoticeRow = memo(function ErrorNoticeRow({ notice }: { notice: ErrorNotice }) {
  const handlers = useTimelineHandlers();
  if (notice.resend) {
    const resend = notice.resend;
    return (
      <div role="status" data-testid="chat-not-answered-notice" data-notice-id={notice.id} className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <CircleStop className="size-3.5" aria-hidden />
        {notice.text}
        <button type="button" className="ml-1 rounded-md border px-2 py-0.5 text-foreground hover:bg-accent" onClick={() => handlers.retryUserMessage(resend)}>
          重新发送
        </button>
      </div>
    );
  }
  if (notice.tone === 'stopped') {
    return (
      <div role="status" data-testid="chat-stopped-notice" data-notice-id={notice.id} className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <CircleStop className="size-3.5" aria-hidden />
        {notice.text}
      </div>
    );
  }
  return (
    <div
      role="alert"
      data-testid="chat-error-notice"
      data-notice-id={notice.id}
      className="flex w-full max-w-[92%] items-start gap-2.5 rounded-lg border border-destructive/30 bg-destructive/5 px-3.5 py-2.5 text-sm"
    >
      <CircleAlert className="mt-0.5 size-4 shrink-0 text-destructive" aria-hidden />
      <div className="flex min-w-0 flex-col gap-1">
        <p className="font-medium text-destructive">回复失败</p>
        <p className="break-words whitespace-pre-wrap text-foreground" data-testid="chat-error-text">
          {notice.text}
        </p>
        <p className="text-muted-foreground" data-testid="chat-error-hint">
          {notice.hint}
        </p>
      </div>
    </div>
  );
});
