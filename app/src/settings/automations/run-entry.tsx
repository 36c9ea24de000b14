import { memo, useState } from 'react';

import { Badge } from '@/ui/badge';
import { sourceLabel } from './engine-state';
import { extractRunLog, formatRunDate, runStatusLabel, runSummary, type JobRun } from './runs';

export const RunEntry = memo(function RunEntry({ run, logTail }: { run: JobRun; logTail: string | null }) {
  const [open, setOpen] = useState(false);
  const body = open ? run.resultContent?.trim() || run.logContent?.trim() || extractRunLog(logTail, run) || run.error?.trim() || '当前运行没有完整日志。' : '';
  return (
    <li className="rounded-md border border-border" data-testid="run-entry" data-run-id={run.runId ?? ''} data-status={run.status ?? ''}>
      <button type="button" className="flex w-full flex-col items-start gap-1 p-2 text-left" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <span className="flex w-full items-center justify-between gap-2 text-xs">
          <span>{formatRunDate(run.startedAt)}</span>
          <Badge variant={run.status === 'failed' ? 'destructive' : 'secondary'}>{runStatusLabel(run.status)}</Badge>
        </span>
        <span className="text-xs text-muted-foreground">{`${sourceLabel(run.source)} · ${runSummary(run)} · 结束于 ${formatRunDate(run.finishedAt)}`}</span>
      </button>
      {open ? (
        <textarea readOnly className="m-2 mt-0 h-40 w-[calc(100%-1rem)] rounded border border-border bg-muted/40 p-2 font-mono text-xs" value={body} data-testid="run-log" />
      ) : null}
    </li>
  );
});
