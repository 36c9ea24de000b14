import { useNavigate } from '@tanstack/react-router';
import { Folder, Link2, RefreshCw } from 'lucide-react';
import { toast } from 'sonner';

import { revealPathInFileManager } from '@/clients/native/dialogs';
import { connectionStatusFor, describeWorkspaceConnection, type ConnectionDescription } from '@/clients/workspace-connection';
import { cn } from '@/lib/cn';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { IconActionButton } from '@/ui/icon-action-button';
import { InlineSpinner } from '@/ui/inline-spinner';
import { Tooltip } from '@/ui/tooltip';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { canRevealWorkspace, revealFolderLabel, settingsRecoveryAction, settingsWorkspaceName } from './frame/settings-header-model';

const TONE_DOT: Record<ConnectionDescription['tone'], string> = {
  success: 'bg-emerald-500',
  warning: 'bg-amber-500 animate-pulse',
  error: 'bg-red-500 animate-pulse',
  neutral: 'bg-muted-foreground/50',
};

function StatusMark({ description }: { description: ConnectionDescription }) {
  return (
    <Tooltip label={description.shortLabel}>
      <span className="inline-flex items-center" data-testid="settings-status" data-tone={description.tone} aria-label={description.shortLabel}>
        {description.shortLabel === '检查中' ? <InlineSpinner label={description.shortLabel} /> : <span className={cn('size-2 rounded-full', TONE_DOT[description.tone])} />}
      </span>
    </Tooltip>
  );
}

export function SettingsHeader({ title }: { title: string }) {
  const workbench = useWorkbench();
  const navigate = useNavigate();
  const workspace = workbench.selectedWorkspace;
  const description = describeWorkspaceConnection(workspace, connectionStatusFor(workbench.workspaceConnectionStateById, workspace?.id));
  const recovery = settingsRecoveryAction(workspace, description.shortLabel, workbench.canReloadWorkspaceEngine);
  const pending = recovery?.kind === 'reload-local' ? workbench.reloadBusy : workbench.workspaceBusy;
  const revealable = canRevealWorkspace(workspace, workbench.isDesktop);
  const remote = workspace?.workspaceType === 'remote';
  const runRecovery = () => {
    if (!recovery || !workspace) return;
    void (recovery.kind === 'reload-local' ? workbench.reloadWorkspaceEngine() : workbench.recoverWorkspace(workspace.id));
  };
  const reveal = () => {
    if (!revealable || !workspace?.path) return;
    revealPathInFileManager(workspace.path).catch((error: unknown) => toast.error(errorMessageText(error)));
  };
  return (
    <header className="flex items-center justify-between gap-4 border-b border-border px-6 py-3" data-testid="settings-header">
      <div className="flex min-w-0 items-center gap-3">
        <h1 className="text-lg font-semibold">{title}</h1>
        {workspace ? (
          <div className="flex min-w-0 items-center gap-2 text-sm text-muted-foreground">
            <span className="truncate" data-testid="settings-workspace-name">
              {settingsWorkspaceName(workspace)}
            </span>
            <StatusMark description={description} />
            {recovery ? (
              <Tooltip label={recovery.label}>
                <Button variant="outline" size="sm" disabled={pending} onClick={runRecovery} aria-label={recovery.label}>
                  {pending ? <InlineSpinner label={recovery.label} /> : <RefreshCw className="size-4" aria-hidden />}
                  {recovery.label}
                </Button>
              </Tooltip>
            ) : null}
            <IconActionButton
              label={revealable ? revealFolderLabel() : remote ? '远程工作区' : '本地工作区'}
              icon={remote ? Link2 : Folder}
              onClick={reveal}
            />
          </div>
        ) : null}
      </div>
      <div className="flex items-center gap-2">
        <Button variant="ghost" size="sm" onClick={() => void navigate({ to: '/' })}>
          返回首页
        </Button>
        <IconActionButton label="刷新工作台状态" tooltipLabel="刷新状态" icon={RefreshCw} onClick={() => void workbench.refreshWorkbench()} />
      </div>
    </header>
  );
}
