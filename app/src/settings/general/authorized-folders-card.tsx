import { useMutation } from '@tanstack/react-query';
import { Folder, FolderOpen, Plus, RefreshCw, X } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';

import { pickDirectory, revealPathInFileManager } from '@/clients/native/dialogs';
import { appActions } from '@/core/store/app-actions';
import { errorMessageText } from '@/lib/redact';
import { Badge } from '@/ui/badge';
import { IconActionButton } from '@/ui/icon-action-button';
import { SkeletonRows } from '@/ui/skeleton-rows';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { serverConfigTrigger } from '../advanced/raw-config';
import { revealFolderLabel } from '../frame/settings-header-model';
import { SettingsCard, SettingsSubsection } from '../frame/settings-layout';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { normalizeFolderPath, preservedEntriesText, readAuthorizedFolders, saveAuthorizedFolders } from './authorized-folders';
import { useServerWorkspaceConfig } from './use-workspace-config';
import { workspaceBusyState } from './workspace-busy';

export function AuthorizedFoldersCard({ variant = 'plain' }: { variant?: 'card' | 'plain' }) {
  const workbench = useWorkbench();
  const { workspaceConfig, serverInfo, isDesktop } = workbench;
  const { query, data, refetch } = useServerWorkspaceConfig();
  const [input, setInput] = useState('');
  const [message, setMessage] = useState('');
  const busyState = workspaceBusyState(workbench);
  const { folders, hiddenEntries } = readAuthorizedFolders(data?.opencode);
  const workspace = workspaceConfig?.workspace;
  const root = normalizeFolderPath((workspace?.workspaceType !== 'remote' ? workspace?.path : null) || workspaceConfig?.directory || '');
  const shown = root && !folders.includes(root) ? [root, ...folders] : folders;
  const extra = shown.filter((folder) => folder !== root).length;

  // The save is the interface's own change of the configuration file: its
  // notice names the file, and the watcher's report of it adds none.
  const save = useMutation({
    mutationFn: ({ next, done }: { next: string[]; done: string }) =>
      asOwnChange(async () => {
        const scope = await saveAuthorizedFolders(workspaceConfig, serverInfo, data?.opencode, next);
        await refetch();
        setMessage(preservedEntriesText(done, Object.keys(hiddenEntries).length));
        setInput('');
        appActions.markReloadRequired('config', await serverConfigTrigger(scope));
      }),
  });
  // While the engine and its server restart, a read of the old server fails on its way out: not worth a toast.
  const restarting = busyState.serviceStarting || busyState.configReloading;
  useSettingsErrorToast(query.error && !restarting ? errorMessageText(query.error) : save.error ? errorMessageText(save.error) : null, '授权文件夹');

  const busy = save.isPending;
  const loading = query.isLoading || busyState.serviceStarting || busyState.configReloading;
  const add = (raw: string) => {
    const folder = normalizeFolderPath(raw);
    if (!folder || !data) return;
    if (folder === root) {
      setInput('');
      setMessage('Workspace 根目录已可用。');
      return;
    }
    if (folders.includes(folder)) {
      setInput('');
      setMessage('该文件夹已授权。');
      return;
    }
    save.mutate({ next: [...folders, folder], done: '授权文件夹已更新。' });
  };
  const pick = async () => {
    const chosen = await pickDirectory({ title: '授权文件夹', defaultPath: root || workspaceConfig?.directory || undefined });
    if (chosen) add(chosen);
  };
  const canPick = isDesktop && workspace?.workspaceType !== 'remote' && Boolean(workspaceConfig?.directory) && Boolean(data);
  const reveal = (path: string) => revealPathInFileManager(path).catch((error: unknown) => toast.error(errorMessageText(error)));

  const header =
    variant === 'card' ? null : (
      <SettingsSubsection
        title="授权文件夹"
        description="为工作区之外的目录补充访问权限。"
        actions={
          <>
            <Badge variant="secondary">{`共 ${shown.length} 项`}</Badge>
            {extra > 0 ? <Badge variant="outline">{`额外授权 ${extra} 项`}</Badge> : null}
          </>
        }
      />
    );
  const body = (
    <div className="flex flex-col gap-3" data-testid="authorized-folders">
      {header}
      <div className="flex items-center gap-2">
        <input
          className="h-9 min-w-0 flex-1 rounded-md border border-border bg-background px-3 text-sm"
          placeholder="输入目录或直接选择"
          aria-label="输入目录或直接选择"
          value={input}
          disabled={busy || !data}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') add(input);
          }}
        />
        <IconActionButton label="添加授权文件夹" icon={Plus} variant="outline" size="icon" disabled={busy || !data} onClick={() => add(input)} />
        {canPick ? <IconActionButton label="选择文件夹" icon={FolderOpen} variant="outline" size="icon" disabled={busy} onClick={() => void pick()} /> : null}
      </div>
      {message ? <p className="text-sm text-muted-foreground">{message}</p> : null}
      <FolderRows loading={loading && !data} connected={Boolean(workspaceConfig)} hasData={Boolean(data)} folders={shown} root={root} busy={busy} onReveal={reveal} onRemove={(folder) => save.mutate({ next: folders.filter((f) => f !== folder), done: '授权文件夹已更新。' })} />
    </div>
  );
  if (variant === 'plain') return body;
  return (
    <SettingsCard
      title="授权文件夹"
      description="管理工作区之外的目录权限。"
      actions={<IconActionButton label="刷新授权文件夹" icon={RefreshCw} disabled={query.isFetching || busy || !data} onClick={() => void refetch()} />}
    >
      {body}
    </SettingsCard>
  );
}

interface FolderRowsProps {
  loading: boolean;
  connected: boolean;
  hasData: boolean;
  folders: string[];
  root: string;
  busy: boolean;
  onReveal: (path: string) => void;
  onRemove: (path: string) => void;
}

function FolderRows({ loading, connected, hasData, folders, root, busy, onReveal, onRemove }: FolderRowsProps) {
  if (!connected) return <p className="text-sm text-muted-foreground">连接工作区后可管理额外目录权限。</p>;
  if (loading) return <SkeletonRows label="正在加载权限..." />;
  if (!hasData) return <p className="text-sm text-muted-foreground">当前暂时无法读取或更新授权目录。</p>;
  return (
    <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
      {folders.map((folder) => (
        <li key={folder} className="flex items-center gap-2 px-3 py-2 text-sm" data-folder={folder}>
          <Folder className="size-4 shrink-0 text-muted-foreground" aria-hidden />
          <span className="min-w-0 flex-1 truncate font-mono text-xs">{folder}</span>
          <Badge variant={folder === root ? 'secondary' : 'outline'}>{folder === root ? '根目录' : '已授权'}</Badge>
          <IconActionButton label={revealFolderLabel()} icon={FolderOpen} onClick={() => onReveal(folder)} />
          {folder !== root ? <IconActionButton label={`移除 ${folder}`} icon={X} disabled={busy} onClick={() => onRemove(folder)} /> : null}
        </li>
      ))}
      {folders.length <= (root ? 1 : 0) ? <li className="px-3 py-2 text-sm text-muted-foreground">当前没有额外授权目录，可直接新增。</li> : null}
    </ul>
  );
}
