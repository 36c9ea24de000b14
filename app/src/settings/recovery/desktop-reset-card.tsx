import { useState } from 'react';

import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard, SettingsRow } from '../frame/settings-layout';
import { browserWipeSteps, runDesktopWipe, type DesktopWipeSteps } from './desktop-wipe';

const WIPE = '清空桌面状态';

export function DesktopResetCard({ steps = browserWipeSteps() }: { steps?: DesktopWipeSteps }) {
  const { isDesktop } = useWorkbench();
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState('');
  const confirm = async () => {
    if (!isDesktop || running) return;
    setRunning(true);
    try {
      await runDesktopWipe(steps);
      setStatus('已删除桌面状态。Corvina 正在关闭...');
      setOpen(false);
    } catch (error) {
      setStatus(errorMessageText(error));
      setRunning(false);
    }
  };
  return (
    <SettingsCard title="桌面重置" description="完整清除 Corvina 和 OpenCode 的桌面状态。">
      {isDesktop ? (
        <SettingsRow title={WIPE} description="删除所有 Corvina 和 OpenCode 本地配置、认证、缓存和运行时状态，然后退出桌面应用。" testId="desktop-reset-row">
          <Button variant="destructive" size="sm" disabled={running} onClick={() => setOpen(true)}>
            {running ? '删除中...' : WIPE}
          </Button>
        </SettingsRow>
      ) : null}
      {status ? <p className="text-sm text-muted-foreground" data-testid="desktop-reset-status">{status}</p> : null}
      <Dialog open={open} onOpenChange={(next) => !running && setOpen(next)}>
        <DialogContent className="max-w-sm" showClose={!running} onEscapeKeyDown={(event) => running && event.preventDefault()} onPointerDownOutside={(event) => running && event.preventDefault()}>
          <DialogTitle className="text-base font-semibold">{WIPE}</DialogTitle>
          <DialogDescription className="mt-2 text-sm text-muted-foreground">这会删除本机所有 Corvina 和 OpenCode 桌面状态，然后退出 Corvina。</DialogDescription>
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="outline" size="sm" disabled={running} onClick={() => setOpen(false)}>
              取消
            </Button>
            <Button variant="destructive" size="sm" disabled={running} onClick={() => void confirm()} data-testid="desktop-reset-confirm">
              {running ? '删除中...' : WIPE}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </SettingsCard>
  );
}
