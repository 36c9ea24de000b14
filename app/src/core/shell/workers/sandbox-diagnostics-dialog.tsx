import { useEffect, useState } from 'react';

import { nativeSandboxCleanup, nativeSandboxDebugProbe, nativeSandboxDoctor } from '@/clients/native/commands';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';

type Action = 'doctor' | 'cleanup' | 'probe';

const runners: Record<Action, () => Promise<unknown>> = {
  doctor: nativeSandboxDoctor,
  cleanup: nativeSandboxCleanup,
  probe: nativeSandboxDebugProbe,
};

/** The Docker readiness check, the container clean-up and the end-to-end probe, with their reports. */
export function SandboxDiagnosticsDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const [running, setRunning] = useState<Action | null>(null);
  const [report, setReport] = useState<{ action: Action; text: string } | null>(null);
  useEffect(() => {
    if (open) setReport(null);
  }, [open]);
  if (!open) return null;
  const run = async (action: Action) => {
    setRunning(action);
    try {
      setReport({ action, text: JSON.stringify(await runners[action](), null, 2) });
    } catch (caught) {
      setReport({ action, text: errorMessageText(caught) });
    } finally {
      setRunning(null);
    }
  };
  return (
    <Dialog open onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-w-2xl" data-testid="sandbox-diagnostics">
        <DialogTitle className="text-base font-semibold">沙盒诊断</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">检查 Docker、清理本应用创建的容器，或运行一次完整的沙盒探测（最多约两分钟）。</DialogDescription>
        <div className="mt-4 flex flex-wrap gap-2">
          <Button variant="outline" disabled={running !== null} onClick={() => void run('doctor')}>
            {running === 'doctor' ? '检查中...' : '检查 Docker'}
          </Button>
          <Button variant="outline" disabled={running !== null} onClick={() => void run('cleanup')}>
            {running === 'cleanup' ? '清理中...' : '清理沙盒容器'}
          </Button>
          <Button variant="outline" disabled={running !== null} onClick={() => void run('probe')}>
            {running === 'probe' ? '探测中...' : '运行沙盒探测'}
          </Button>
        </div>
        {report ? (
          <pre className="mt-4 max-h-80 overflow-auto rounded-md bg-muted p-3 text-xs" data-testid="sandbox-diagnostics-report" data-action={report.action}>
            {report.text}
          </pre>
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
