import { Eye, Loader2, Pencil, Play, Trash2 } from 'lucide-react';
import { memo } from 'react';

import { cn } from '@/lib/cn';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { jobTitle, type ScheduledJob } from './drafts';
import { lastStatusLabel, sourceLabel } from './engine-state';
import { relativeRunTime } from './runs';
import { describeCronSchedule } from './schedule';

interface Props {
  job: ScheduledJob;
  running: boolean;
  awaiting: boolean;
  run: { disabled: boolean; tooltip: string };
  onRun: (job: ScheduledJob) => void;
  onEdit: (job: ScheduledJob) => void;
  onView: (job: ScheduledJob) => void;
  onDelete: (job: ScheduledJob) => void;
}

export const AutomationCard = memo(function AutomationCard({ job, running, awaiting, run, onRun, onEdit, onView, onDelete }: Props) {
  const title = jobTitle(job);
  const failed = job.lastRunStatus === 'failed';
  return (
    <div className="space-y-2 rounded-lg border border-border p-3" data-testid="automation-card" data-job={job.slug ?? job.name ?? ''}>
      <div className="text-sm font-medium">{title}</div>
      <div className="flex flex-wrap gap-1">
        <Badge variant={failed ? 'destructive' : 'secondary'}>{lastStatusLabel(job.lastRunStatus)}</Badge>
        <Badge variant="outline">{describeCronSchedule(job.schedule ?? '')}</Badge>
        <Badge variant="outline">{sourceLabel(job.source)}</Badge>
      </div>
      <p className="text-xs text-muted-foreground">{job.description?.trim() || '暂无描述。'}</p>
      <div className="flex items-center justify-between gap-2">
        <span className="text-xs text-muted-foreground">{running || awaiting ? '正在提交运行请求...' : `上次运行 ${relativeRunTime(job.lastRunAt)}`}</span>
        <div className="flex gap-1">
          <Button size="icon-sm" variant="ghost" aria-label={`运行 ${title}`} title={run.tooltip} disabled={run.disabled} onClick={() => onRun(job)}>
            {running ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Play className="size-4" aria-hidden />}
          </Button>
          <Button size="icon-sm" variant="ghost" aria-label={`编辑 ${title}`} title={`编辑 ${title}`} onClick={() => onEdit(job)}>
            <Pencil className="size-4" aria-hidden />
          </Button>
          <Button
            size="icon-sm"
            variant="ghost"
            className={cn(failed && 'text-red-600')}
            aria-label={failed ? `查看异常 ${title}` : `查看 ${title}`}
            title={failed ? `查看异常 ${title}` : `查看 ${title}`}
            onClick={() => onView(job)}
          >
            <Eye className="size-4" aria-hidden />
          </Button>
          <Button size="icon-sm" variant="ghost" aria-label={`删除 ${title}`} title={`删除 ${title}`} onClick={() => onDelete(job)}>
            <Trash2 className="size-4" aria-hidden />
          </Button>
        </div>
      </div>
    </div>
  );
});
