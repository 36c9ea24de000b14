import { useState } from 'react';

import { pickDirectory } from '@/clients/native/dialogs';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { sandboxStages } from '@/workspace/workbench/sandbox-progress';
import type { SandboxProgress } from '@/workspace/workbench/workbench-types';
import { WorkerField } from './field';
import { SandboxProgressPanel } from './sandbox-progress-panel';

export interface SandboxWorkerDialogProps {
  open: boolean;
  busy: boolean;
  progress: SandboxProgress | null;
  onCancel(): void;
  onSubmit(folderPath: string, preset: string): Promise<boolean>;
}

// Once the host answers, what remains is connecting to it (OpenCode in the
// container may take a while to answer), so the button says that.
const hostUpStages = new Set<string>([sandboxStages.hostUp, sandboxStages.connecting]);
export const runningLabel = (progress: SandboxProgress | null) => (progress && hostUpStages.has(progress.stage) ? '正在连接...' : '正在创建...');

/**
 * Creates a sandbox worker for a folder and shows its progress until it
 * connects. Each opening starts from an empty form: the form is made when the
 * dialog opens, so nothing typed into it can be cleared afterwards.
 */
export function SandboxWorkerDialog({ open, ...props }: SandboxWorkerDialogProps) {
  return open ? <SandboxWorkerForm {...props} /> : null;
}

function SandboxWorkerForm({ busy, progress, onCancel, onSubmit }: Omit<SandboxWorkerDialogProps, 'open'>) {
  const [folder, setFolder] = useState('');
  const [preset, setPreset] = useState('starter');
  const [running, setRunning] = useState(false);
  const [runId, setRunId] = useState<string | null>(null);
  const choose = async () => {
    const picked = await pickDirectory({ title: '选择沙盒工作区文件夹' }).catch(() => null);
    if (picked?.trim()) setFolder(picked.trim());
  };
  const submit = async () => {
    if (!folder.trim() || busy || running) return;
    setRunning(true);
    setRunId('pending');
    try {
      if (await onSubmit(folder.trim(), preset)) onCancel();
    } finally {
      setRunning(false);
    }
  };
  // Only the progress of a run started here.
  const shown = runId ? progress : null;
  return (
    <Dialog open onOpenChange={(next) => !next && !running && onCancel()}>
      <DialogContent data-testid="sandbox-worker-dialog">
        <DialogTitle className="text-base font-semibold">创建沙盒 worker</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">在 Docker 容器中为一个文件夹启动独立的 Corvina 主机，并以远程 worker 连接它。</DialogDescription>
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void submit();
          }}
        >
          <div className="flex items-end gap-2">
            <div className="min-w-0 flex-1">
              <WorkerField id="sandbox-worker-folder" label="文件夹" placeholder="/home/me/project" value={folder} disabled={running} onChange={(event) => setFolder(event.target.value)} />
            </div>
            <Button variant="outline" disabled={running} onClick={() => void choose()}>
              选择文件夹
            </Button>
          </div>
          <label htmlFor="sandbox-worker-preset" className="mt-3 block text-sm font-medium">
            预设
          </label>
          <select
            id="sandbox-worker-preset"
            value={preset}
            disabled={running}
            onChange={(event) => setPreset(event.target.value)}
            className="mt-1 w-full rounded-md border border-border bg-background px-3 py-2 text-sm"
          >
            <option value="starter">入门（含推荐的 MCP 与插件）</option>
            <option value="automation">自动化</option>
            <option value="minimal">最简</option>
          </select>
          <SandboxProgressPanel progress={shown} />
          <div className="mt-5 flex justify-end gap-2">
            <Button variant="outline" disabled={running} onClick={onCancel}>
              {running ? '请稍候' : '关闭'}
            </Button>
            <Button type="submit" disabled={!folder.trim() || busy || running}>
              {running ? runningLabel(shown) : '创建沙盒'}
            </Button>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}
