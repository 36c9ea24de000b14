import { useEffect, useState } from 'react';

import { nativeSandboxCleanup, nativeSandboxDebugProbe, nativeSandboxDoctor } from '@/clients/native/commands';
import type { SandboxCleanupResult, WorkspaceInfo } from '@/clients/native/types';
import { cn } from '@/lib/cn';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { workerLabel } from '@/workspace/remote-links/connect-remote-link';
import { cleanupSummary, doctorSummary, probeSummary, sandboxWorkersWithContainers, type ReportSummary } from './sandbox-reports';

type Action = 'doctor' | 'cleanup' | 'probe';

interface Report {
  action: Action;
  summary: ReportSummary;
  /** The raw answer, for whoever needs the details. */
  detail: string | null;
}

export interface SandboxDiagnosticsDialogProps {
  open: boolean;
  onClose(): void;
  /** The listed workspaces; sandbox workers among them lose their container in a clean-up. */
  workspaces?: readonly WorkspaceInfo[];
  /** The clean-up; the workbench's marks the workers whose container went. */
  cleanup?(): Promise<SandboxCleanupResult>;
}

async function runAction(action: Action, cleanup: () => Promise<SandboxCleanupResult>): Promise<Report> {
  if (action === 'doctor') {
    const result = await nativeSandboxDoctor();
    return { action, summary: doctorSummary(result), detail: JSON.stringify(result, null, 2) };
  }
  if (action === 'cleanup') {
    const result = await cleanup();
    return { action, summary: cleanupSummary(result), detail: JSON.stringify(result, null, 2) };
  }
  const report = await nativeSandboxDebugProbe();
  return { action, summary: probeSummary(report), detail: JSON.stringify(report, null, 2) };
}

/** The Docker readiness check, the container clean-up and the end-to-end probe, with their reports. */
export function SandboxDiagnosticsDialog({ open, onClose, workspaces = [], cleanup = nativeSandboxCleanup }: SandboxDiagnosticsDialogProps) {
  const [running, setRunning] = useState<Action | null>(null);
  const [report, setReport] = useState<Report | null>(null);
  const [confirmingCleanup, setConfirmingCleanup] = useState(false);
  useEffect(() => {
    if (open) {
      setReport(null);
      setConfirmingCleanup(false);
    }
  }, [open]);
  if (!open) return null;
  const affected = sandboxWorkersWithContainers(workspaces);
  const run = async (action: Action) => {
    setConfirmingCleanup(false);
    setRunning(action);
    try {
      setReport(await runAction(action, cleanup));
    } catch (caught) {
      setReport({ action, summary: { ok: false, lines: [errorMessageText(caught)] }, detail: null });
    } finally {
      setRunning(null);
    }
  };
  // Removing containers ends the sandbox workers that run in them: ask first, naming them.
  const askCleanup = () => (affected.length ? setConfirmingCleanup(true) : void run('cleanup'));
  return (
    <Dialog open onOpenChange={(next) => !next && !running && onClose()}>
      <DialogContent className="max-w-2xl" data-testid="sandbox-diagnostics">
        <DialogTitle className="text-base font-semibold">沙盒诊断</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">检查 Docker、清理本应用创建的容器，或运行一次完整的沙盒探测（最多约两分钟）。</DialogDescription>
        <div className="mt-4 flex flex-wrap gap-2">
          <Button variant="outline" disabled={running !== null} onClick={() => void run('doctor')}>
            {running === 'doctor' ? '检查中...' : '检查 Docker'}
          </Button>
          <Button variant="outline" disabled={running !== null} onClick={askCleanup}>
            {running === 'cleanup' ? '清理中...' : '清理沙盒容器'}
          </Button>
          <Button variant="outline" disabled={running !== null} onClick={() => void run('probe')}>
            {running === 'probe' ? '探测中...' : '运行沙盒探测'}
          </Button>
        </div>
        {confirmingCleanup ? (
          <div className="mt-4 rounded-md border border-destructive/40 bg-destructive/5 p-3 text-sm" data-testid="sandbox-cleanup-confirm">
            <p>清理会删除本应用创建的全部 Docker 容器。以下沙盒 worker 正在其中运行，删除后将断开，直到恢复：</p>
            <ul className="mt-2 list-inside list-disc">
              {affected.map((workspace) => (
                <li key={workspace.id}>
                  {workerLabel(workspace)} <span className="font-mono text-xs text-muted-foreground">{workspace.sandboxContainerName}</span>
                </li>
              ))}
            </ul>
            <div className="mt-3 flex justify-end gap-2">
              <Button variant="outline" onClick={() => setConfirmingCleanup(false)}>
                取消
              </Button>
              <Button variant="destructive" onClick={() => void run('cleanup')}>
                删除容器
              </Button>
            </div>
          </div>
        ) : null}
        {report ? (
          <div className="mt-4" data-testid="sandbox-diagnostics-result" data-action={report.action} data-ok={report.summary.ok ? 'true' : 'false'}>
            <div className={cn('text-sm', report.summary.ok ? 'text-foreground' : 'text-destructive')} data-testid="sandbox-diagnostics-summary">
              {report.summary.lines.map((line, index) => (
                <p key={index} className={cn(index === 0 && 'font-medium', 'whitespace-pre-wrap break-words')}>
                  {line}
                </p>
              ))}
            </div>
            {report.detail ? (
              <details className="mt-2">
                <summary className="cursor-pointer text-xs text-muted-foreground">完整报告</summary>
                <pre className="mt-2 max-h-80 overflow-auto rounded-md bg-muted p-3 text-xs" data-testid="sandbox-diagnostics-report" data-action={report.action}>
                  {report.detail}
                </pre>
              </details>
            ) : null}
          </div>
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
