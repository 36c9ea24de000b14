import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import type { SchedulerPluginPlan } from './enable-scheduler';

interface Props {
  plan: SchedulerPluginPlan | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** Names exactly what will be written before anything is. */
export function EnableSchedulerDialog({ plan, busy, onCancel, onConfirm }: Props) {
  return (
    <Dialog open={Boolean(plan)} onOpenChange={(open) => !open && onCancel()}>
      {plan ? (
        <DialogContent showClose={!busy} data-testid="enable-scheduler-dialog">
          <DialogTitle className="text-base font-semibold">启用调度引擎</DialogTitle>
          <DialogDescription asChild>
            <div className="mt-2 space-y-2 text-sm text-muted-foreground">
              <p>
                {plan.exists ? '将在' : '将新建'} <span className="break-all font-mono text-xs text-foreground">{plan.path}</span>
                {plan.exists ? '的 "plugin" 列表末尾加入 Corvina 自带调度插件的地址：' : '，其中 "plugin" 列表只含 Corvina 自带调度插件的地址：'}
              </p>
              <code className="block break-all rounded-md bg-muted px-2 py-1 font-mono text-xs text-foreground" data-testid="enable-scheduler-entry">
                {plan.entry}
              </code>
              <p>{plan.exists ? '文件中的其他内容（包括注释）保持不变。' : ''}写入后引擎将重载一次；有会话正在运行时，等它结束后再重载。</p>
            </div>
          </DialogDescription>
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="outline" disabled={busy} onClick={onCancel}>
              取消
            </Button>
            <Button disabled={busy} onClick={onConfirm}>
              {busy ? '写入中...' : '加入并重载'}
            </Button>
          </div>
        </DialogContent>
      ) : null}
    </Dialog>
  );
}
