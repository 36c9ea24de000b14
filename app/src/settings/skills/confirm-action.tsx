import { useState } from 'react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';

export interface PendingConfirm {
  title: string;
  body: string;
  confirmLabel: string;
  busyLabel: string;
  destructive?: boolean;
  run: () => Promise<unknown>;
}

/** A question before a change; it cannot be closed while the change runs. */
export function ConfirmAction({ pending, onDone }: { pending: PendingConfirm; onDone: () => void }) {
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    try {
      await pending.run();
    } finally {
      setRunning(false);
      onDone();
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && !running && onDone()}>
      <DialogContent
        role="alertdialog"
        showClose={false}
        className="max-w-sm"
        onEscapeKeyDown={(e) => running && e.preventDefault()}
        onPointerDownOutside={(e) => running && e.preventDefault()}
      >
        <DialogTitle className="text-base font-semibold">{pending.title}</DialogTitle>
        <DialogDescription className="mt-2 text-sm text-muted-foreground">{pending.body}</DialogDescription>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="ghost" disabled={running} onClick={onDone}>
            取消
          </Button>
          <Button variant={pending.destructive ? 'destructive' : 'default'} disabled={running} onClick={() => void confirm()}>
            {running ? pending.busyLabel : pending.confirmLabel}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
