// The pending permission request inside the timeline: what is asked, its
// scope, and the three replies, inert for a moment after it appears.
import { Info, RefreshCw, ShieldAlert } from 'lucide-react';

import { stringifyRedacted } from '@/lib/redact';
import { Button } from '@/ui/button';
import type { PendingRequest } from '@/workspace/events/record-folds';
import { recordOf } from '../timeline/text-utils';
import { describePermission } from './describe-permission';
import { InlineCardFooter } from './inline-card-footer';
import { PermissionFacts } from './permission-facts';
import { useArming } from './use-arming';

export interface SessionPermissionCardProps {
  busy: boolean;
  permission: PendingRequest;
  onApproveOnce(requestId: string): void;
  onApproveForSession(requestId: string): void;
  onReject(requestId: string): void;
}

export function SessionPermissionCard({ busy, permission, onApproveOnce, onApproveForSession, onReject }: SessionPermissionCardProps) {
  const armed = useArming(permission.id);
  const description = describePermission(permission);
  const metadata = recordOf(permission.metadata);
  const disabled = busy || !armed;
  const titleId = `session-permission-title-${permission.id}`;
  const Icon = description.loop ? RefreshCw : ShieldAlert;
  return (
    <div className="session-inline-stack flex flex-col gap-3">
      <section
        aria-live="polite"
        aria-labelledby={titleId}
        data-testid="session-permission-card"
        className="session-inline-card session-inline-card--permission flex flex-col gap-3 rounded-xl border border-border bg-background p-4 shadow-sm"
      >
        <header className="flex items-start gap-3">
          <Icon className="mt-0.5 size-5 text-amber-600" aria-hidden />
          <div className="min-w-0">
            <p className="text-xs text-muted-foreground">
              等待批准 <span aria-hidden>·</span> 任务已暂停
            </p>
            <h3 id={titleId} className="text-sm font-semibold">
              {description.title}
            </h3>
            <p className="text-sm text-muted-foreground">{description.message}</p>
          </div>
        </header>
        <PermissionFacts description={description} />
        {description.note ? (
          <p className="flex items-start gap-2 text-xs text-muted-foreground">
            <Info className="mt-0.5 size-3.5 shrink-0" aria-hidden />
            {description.note}
          </p>
        ) : null}
        {Object.keys(metadata).length ? (
          <details className="text-xs">
            <summary className="cursor-pointer text-muted-foreground">详情</summary>
            <pre className="mt-2 max-h-60 overflow-auto rounded-md bg-muted p-2 font-mono">{stringifyRedacted(metadata)}</pre>
          </details>
        ) : null}
        <InlineCardFooter hint={armed ? '请选择授权范围。' : '稍等片刻后可操作。'}>
          <Button variant="outline" size="sm" disabled={disabled} onClick={() => onReject(permission.id)}>
            拒绝
          </Button>
          <Button variant="ghost" size="sm" className="bg-muted" disabled={disabled} onClick={() => onApproveOnce(permission.id)}>
            允许一次
          </Button>
          <Button size="sm" disabled={disabled} onClick={() => onApproveForSession(permission.id)}>
            本会话内允许
          </Button>
        </InlineCardFooter>
      </section>
    </div>
  );
}
