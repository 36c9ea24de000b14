import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { nativeWorkspaceTarnwellRead, nativeWorkspaceTarnwellWrite } from '@/clients/native/commands';
import { revealPathInFileManager } from '@/clients/native/dialogs';
import type { WorkspaceTarnwellConfig } from '@/clients/native/types';
import { errorMessageText } from '@/lib/redact';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { IconActionButton } from '@/ui/icon-action-button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard } from '../frame/settings-layout';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { defaultWorkspaceFileConfig, workspaceFileSummary, workspaceFilePath } from './workspace-file';

export function WorkspaceConfigCard() {
  const { isDesktop, selectedWorkspace: workspace } = useWorkbench();
  const local = Boolean(workspace && workspace.workspaceType !== 'remote');
  const path = local ? (workspace?.path ?? '').trim() : '';
  const filePath = workspaceFilePath(path);
  const [record, setRecord] = useState<WorkspaceTarnwellConfig | null>(null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState<string | null>(null);
  const currentPath = useRef(path);
  currentPath.current = path;

  const read = useCallback(async (): Promise<WorkspaceTarnwellConfig | null> => {
    if (!path) return null;
    setBusy(true);
    try {
      const loaded = await nativeWorkspaceTarnwellRead(path);
      if (currentPath.current !== path) return null; // the workspace changed meanwhile
      setRecord(loaded);
      setError(null);
      return loaded;
    } catch (err) {
      if (currentPath.current === path) setError(errorMessageText(err));
      return null;
    } finally {
      if (currentPath.current === path) setBusy(false);
    }
  }, [path]);
  useEffect(() => {
    setRecord(null);
    void read();
  }, [read]);
  useSettingsErrorToast(error, '工作区配置');

  if (!isDesktop) return null;
  const act = async (work: () => Promise<string>) => {
    setBusy(true);
    try {
      setStatus(await work());
    } catch (err) {
      setError(errorMessageText(err));
    } finally {
      setBusy(false);
    }
  };
  const reset = () =>
    act(async () => {
      if (!workspace) return '';
      const next = defaultWorkspaceFileConfig(workspace, record ?? (await nativeWorkspaceTarnwellRead(path)));
      const result = await nativeWorkspaceTarnwellWrite(path, next);
      if (!result.ok) throw new Error(result.stderr.trim() || '无法写入 tarnwell.json。');
      setRecord(next);
      return '本地工作区配置已重置为默认值。';
    });
  return (
    <SettingsCard
      title="工作区配置"
      description="查看本工作区的 tarnwell.json，或将它重置为默认值。"
      actions={<IconActionButton label="重新加载本地工作区配置" icon={RefreshCw} disabled={busy || !local} onClick={() => void act(async () => ((await read()) ? '已重新加载本地工作区配置。' : ''))} />}
    >
      {!workspace ? (
        <p className="text-sm text-muted-foreground">选择一个工作区以管理它的本地配置。</p>
      ) : !local ? (
        <p className="text-sm text-muted-foreground">远程工作区在本机没有 tarnwell.json 文件。</p>
      ) : (
        <div className="flex flex-col gap-2 text-sm" data-testid="workspace-config">
          <div className="flex items-center gap-2">
            <span className="font-medium">配置路径</span>
            <Badge variant="secondary">本地</Badge>
          </div>
          <code className="break-all text-xs text-muted-foreground">{filePath ?? '没有本地工作区配置路径'}</code>
          {record ? <p className="text-muted-foreground" data-testid="workspace-config-summary">{workspaceFileSummary(record)}</p> : null}
          {status ? <p className="text-muted-foreground">{status}</p> : null}
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" size="sm" disabled={busy || !filePath} onClick={() => void act(async () => { await revealPathInFileManager(filePath ?? ''); return '已在文件管理器中显示本地工作区配置。'; })}>
              显示本地工作区配置
            </Button>
            <Button variant="outline" size="sm" disabled={busy || !filePath} onClick={() => void reset()}>
              将本地工作区配置重置为默认值
            </Button>
          </div>
        </div>
      )}
    </SettingsCard>
  );
}
