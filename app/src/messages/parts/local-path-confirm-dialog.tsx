import { FolderOpen } from 'lucide-react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';

export interface LocalPathConfirmDialogProps {
  path: string | null;
  onConfirm(path: string): void;
  onClose(): void;
}

/** Shows the whole path an agent named before it is revealed in the file manager. */
export function LocalPathConfirmDialog({ path, onConfirm, onClose }: LocalPathConfirmDialogProps) {
  return (
    <Dialog open={path !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent showClose={false} className="max-w-md" data-testid="local-path-confirm-dialog">
        <div className="flex items-center gap-2">
          <FolderOpen className="size-4 text-muted-foreground" aria-hidden />
          <DialogTitle className="text-sm font-semibold">在文件管理器中显示？</DialogTitle>
        </div>
        <DialogDescription className="mt-2 text-sm text-muted-foreground">消息中提到的本地文件将在文件管理器中显示，不会被打开或运行。</DialogDescription>
        <div className="mt-3 break-all rounded-md bg-muted px-2 py-1.5 font-mono text-xs" data-testid="local-path-confirm-path">
          {path}
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="outline" size="sm" onClick={onClose}>
            取消
          </Button>
          <Button
            size="sm"
            onClick={() => {
              if (path !== null) onConfirm(path);
              onClose();
            }}
          >
            在文件管理器中显示
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
