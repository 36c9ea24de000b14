import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import type { WorkspaceInfo } from '@/clients/native/types';
import { workerLabel, type ConnectRemoteLink } from '@/workspace/remote-links/connect-remote-link';
import { InsecureHostWarning } from './insecure-host-warning';

export interface ConnectRemoteConfirmDialogProps {
  link: ConnectRemoteLink | null;
  /** The worker already added for this host, if any. */
  existing?: WorkspaceInfo | null;
  connecting: boolean;
  onConfirm(): void;
  onEdit(): void;
  onDismiss(): void;
}

/** Asks before a connect-remote link connects, naming its host and worker. */
export function ConnectRemoteConfirmDialog({ link, existing = null, connecting, onConfirm, onEdit, onDismiss }: ConnectRemoteConfirmDialogProps) {
  if (!link) return null;
  return (
    <Dialog open onOpenChange={(next) => !next && onDismiss()}>
      <DialogContent data-testid="connect-remote-confirm">
        <DialogTitle className="text-base font-semibold">连接远程 worker？</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">一个链接请求将此桌面连接到下面的服务器。只有信任它时才继续。</DialogDescription>
        <dl className="mt-4 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
          <dt className="text-muted-foreground">服务器</dt>
          <dd className="break-all font-mono" data-testid="connect-remote-host">
            {link.tarnwellHostUrl}
          </dd>
          <dt className="text-muted-foreground">Worker</dt>
          <dd data-testid="connect-remote-worker">{existing ? workerLabel(existing) : link.displayName || '（未命名）'}</dd>
        </dl>
        {existing ? (
          <p className="mt-3 text-sm text-muted-foreground" data-testid="connect-remote-existing">
            此服务器已添加为“{workerLabel(existing)}”。连接会用链接中的令牌更新这个 worker，名称保持不变。
          </p>
        ) : null}
        <InsecureHostWarning hostUrl={link.tarnwellHostUrl} />
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="outline" disabled={connecting} onClick={onDismiss}>
            取消
          </Button>
          <Button variant="outline" disabled={connecting} onClick={onEdit}>
            编辑
          </Button>
          <Button disabled={connecting} onClick={onConfirm}>
            {connecting ? '正在连接...' : '连接'}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
