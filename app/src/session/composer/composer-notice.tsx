import { cva } from 'class-variance-authority';
import { CircleAlert, CircleCheck, Info, TriangleAlert } from 'lucide-react';
import { memo } from 'react';

import { Button } from '@/ui/button';
import type { ComposerNoticeValue } from './use-composer-notice';

const noticeCard = cva('mb-2 flex items-start gap-2 rounded-lg border px-3 py-2 text-sm', {
  variants: {
    tone: {
      info: 'border-border bg-muted text-foreground',
      success: 'border-emerald-500/30 bg-emerald-500/10',
      warning: 'border-amber-500/30 bg-amber-500/10',
      error: 'border-destructive/30 bg-destructive/10',
    },
  },
});

const toneIcon = { info: Info, success: CircleCheck, warning: TriangleAlert, error: CircleAlert } as const;

/** A short-lived message above the composer. */
export const ComposerNotice = memo(function ComposerNotice({ notice }: { notice: ComposerNoticeValue | null }) {
  if (!notice) return null;
  const Icon = toneIcon[notice.tone];
  const error = notice.tone === 'error';
  return (
    <div role={error ? 'alert' : 'status'} aria-live={error ? 'assertive' : 'polite'} className={noticeCard({ tone: notice.tone })} data-tone={notice.tone}>
      <Icon className="mt-0.5 size-4 shrink-0" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="font-medium">{notice.title}</div>
        {notice.description ? <div className="text-xs text-muted-foreground">{notice.description}</div> : null}
      </div>
      {notice.actionLabel && notice.onAction ? (
        <Button size="sm" variant="outline" className="h-7" onClick={notice.onAction}>
          {notice.actionLabel}
        </Button>
      ) : null}
    </div>
  );
});
