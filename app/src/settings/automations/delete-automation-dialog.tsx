import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { jobTitle, type ScheduledJob } from './drafts';

interface Props {
  job: ScheduledJob | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: (job: ScheduledJob) => void;
}

export function DeleteAutomationDialog({ job, busy, onCancel, onConfirm }: Props) {
  return (
    <Dialog open={Boolean(job)} onOpenChange={(open) => !open && !busy && onCancel()}>
      {job ? (
        <DialogContent showClose={!busy}>
          <DialogTitle className="text-base font-semibold">删除自动化</DialogTitle>
          <DialogDescription className="mt-2 text-sm text-muted-foreground">从当前工作区删除 {jobTitle(job)}。此操作无法撤销。</DialogDescription>
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="outline" disabled={busy} onClick={onCancel}>
              取消
            </Button>
            <Button variant="destructive" disabled={busy} onClick={() => onConfirm(job)}>
              {busy ? '删除中...' : '删除自动化'}
            </Button>
          </div>
        </DialogContent>
      ) : null}
    </Dialog>
  );
}
