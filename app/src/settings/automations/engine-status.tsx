import { RefreshCw } from 'lucide-react';

import { cn } from '@/lib/cn';
import { Button } from '@/ui/button';
import type { EngineView } from './engine-state';

const DOT: Record<EngineView['tone'], string> = {
  idle: 'bg-muted-foreground/50',
  warning: 'bg-amber-500',
  error: 'bg-red-500',
  ready: 'bg-emerald-500',
};

interface Props {
  view: EngineView;
  fetching: boolean;
  onRefresh: () => void;
  /** Asks to add the scheduler plugin; shown for the `enable` action. */
  onEnable?: () => void;
  enableBusy?: boolean;
}

export function EngineStatus({ view, fetching, onRefresh, onEnable, enableBusy = false }: Props) {
  return (
    <div className="flex items-start justify-between gap-3 rounded-lg border border-border p-4" data-testid="scheduling-engine" data-tone={view.tone}>
      <div className="space-y-1">
        <div className="flex items-center gap-2 text-sm font-medium" title={`调度引擎 · ${view.label}`}>
          <span className={cn('size-2 rounded-full', DOT[view.tone])} aria-hidden />
          调度引擎
          <span className="text-xs font-normal text-muted-foreground">{view.label}</span>
        </div>
        {view.description ? <p className="text-xs text-muted-foreground">{view.description}</p> : null}
      </div>
      {view.action === 'refresh' ? (
        <Button size="icon-sm" variant="ghost" aria-label="刷新自动化状态" title="刷新自动化状态" onClick={onRefresh}>
          <RefreshCw className={cn('size-4', fetching && 'animate-spin')} aria-hidden />
        </Button>
      ) : null}
      {view.action === 'enable' && onEnable ? (
        <Button size="sm" className="shrink-0" disabled={enableBusy} onClick={onEnable}>
          启用调度插件
        </Button>
      ) : null}
    </div>
  );
}
