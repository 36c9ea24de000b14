import { ExternalLink } from 'lucide-react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { displayedLink, isMessageLinkOpenable } from './link-safety';

export interface LinkSafetyDialogProps {
  url: string | null;
  onOpen(url: string): void;
  onClose(): void;
}

/** Confirms a message link; links other than web and mail links are shown but cannot be opened. */
export function LinkSafetyDialog({ url, onOpen, onClose }: LinkSafetyDialogProps) {
  const openable = url !== null && isMessageLinkOpenable(url);
  return (
    <Dialog open={url !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent showClose={false} className="max-w-sm" data-testid="link-safety-dialog">
        <div className="flex items-center gap-2">
          <ExternalLink className="size-4 text-muted-foreground" aria-hidden />
          <DialogTitle className="text-sm font-semibold">打开外部链接？</DialogTitle>
        </div>
        <DialogDescription className="mt-2 text-sm text-muted-foreground">
          {openable ? '即将离开 Corvina 并在外部浏览器中打开链接。' : '只能打开 http、https 和 mailto 链接。'}
        </DialogDescription>
        <div className="mt-3 break-all rounded-md bg-muted px-2 py-1.5 font-mono text-xs" data-testid="link-safety-url">
          {displayedLink(url ?? '')}
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="outline" size="sm" onClick={onClose}>
            取消
          </Button>
          {openable ? (
            <Button
              size="sm"
              onClick={() => {
                onOpen(url);
                onClose();
              }}
            >
              打开链接
            </Button>
          ) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
