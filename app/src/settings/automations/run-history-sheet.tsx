import { Loader2 } from 'lucide-react';
import { useEffect, useRef } from 'react';

import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { jobTitle, type ScheduledJob } from './drafts';
import { lastStatusLabel } from './engine-state';
import { RunEntry } from './run-entry';
import { flattenRunPages, formatRunDate } from './runs';
import { describeCronSchedule } from './schedule';
import type { AutomationsData } from './use-automations-data';

function promptText(job: ScheduledJob): string {
  const command = job.run?.command?.trim();
  if (command) return job.run?.arguments?.trim() ? `${command} ${job.run.arguments.trim()}` : command;
  return job.run?.prompt?.trim() || job.prompt?.trim() || '未配置提示词或命令。';
}

interface Props {
  job: ScheduledJob | null;
  data: AutomationsData;
  awaiting: boolean;
  onClose: () => void;
}

export function RunHistorySheet({ job, data, awaiting, onClose }: Props) {
  const { runs, logs } = data;
  const list = flattenRunPages(runs.data?.pages);
  const total = runs.data?.pages.at(-1)?.total ?? 0;
  const logTail = (logs.data as { content?: string } | null)?.content ?? null;
  const scroller = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (awaiting) scroller.current?.scrollTo({ top: 0, behavior: 'smooth' });
  }, [awaiting, list.length]);
  if (!job) return null;
  const title = jobTitle(job);
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="left-auto right-0 top-0 h-full max-w-xl translate-x-0 translate-y-0 overflow-y-auto rounded-none" data-testid="run-history">
        <DialogTitle className="text-base font-semibold">{title}</DialogTitle>
        <DialogDescription className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground">
          <span>{describeCronSchedule(job.schedule ?? '')}</span>
          <span>·</span>
          <span>创建于 {formatRunDate(job.createdAt)}</span>
          <Badge variant="secondary">{lastStatusLabel(job.lastRunStatus)}</Badge>
        </DialogDescription>
        <h3 className="mt-4 text-sm font-medium">描述</h3>
        <div className="max-h-24 overflow-auto whitespace-pre-wrap rounded border border-border p-2 text-xs">{job.description?.trim() || '暂无描述。'}</div>
        <h3 className="mt-3 text-sm font-medium">提示词</h3>
        <div className="max-h-24 overflow-auto whitespace-pre-wrap rounded border border-border p-2 text-xs">{promptText(job)}</div>
        <h3 className="mt-4 text-sm font-medium">运行历史</h3>
        <p className="text-xs text-muted-foreground" data-testid="run-history-status">
          {awaiting ? '已提交手动运行，正在等待新的记录。' : total > 0 ? `已加载 ${list.length} / ${total} 条` : `已加载 ${list.length} 条`}
        </p>
        {list.length === 0 && !runs.isLoading ? (
          <div className="mt-2 rounded border border-dashed border-border p-3 text-center text-xs">
            <div className="font-medium">{runs.isFetching ? '正在加载运行历史' : '还没有运行历史'}</div>
            <div className="text-muted-foreground">{awaiting ? '已触发手动运行，新的记录会在这里出现。' : '首次运行后，这里会显示最近记录。'}</div>
          </div>
        ) : null}
        <ul ref={scroller} className="mt-2 max-h-[50vh] space-y-2 overflow-y-auto" data-testid="run-list">
          {list.map((run, index) => (
            <RunEntry key={run.runId ?? `run-${index}`} run={run} logTail={logTail} />
          ))}
          {runs.isLoading || runs.isFetchingNextPage ? (
            <>
              <li className="h-10 animate-pulse rounded bg-muted" />
              <li className="h-10 animate-pulse rounded bg-muted" />
            </>
          ) : null}
        </ul>
        <div className="mt-2 flex justify-between">
          {runs.hasNextPage ? (
            <Button size="sm" variant="outline" disabled={runs.isFetchingNextPage} onClick={() => void runs.fetchNextPage()}>
              {runs.isFetchingNextPage ? (
                <>
                  <Loader2 className="size-4 animate-spin" aria-hidden />
                  加载中...
                </>
              ) : (
                '加载更多记录'
              )}
            </Button>
          ) : (
            <span className="text-xs text-muted-foreground">{list.length > 0 ? '已显示全部记录' : ''}</span>
          )}
          <Button size="sm" variant="ghost" onClick={() => void data.refresh()}>
            刷新
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
