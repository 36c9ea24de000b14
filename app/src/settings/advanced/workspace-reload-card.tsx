import { useSelector } from '@tanstack/react-store';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { appStore } from '@/core/store/app-store';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard, SettingsRow } from '../frame/settings-layout';

export function WorkspaceReloadCard() {
  const workbench = useWorkbench();
  const runActive = useSelector(appStore, (s) => s.composer.activeRunSessionId !== null);
  const [toggling, setToggling] = useState(false);
  // The switches show the file as it is now: it may have been mended (or
  // broken) by hand since the workspace was opened.
  const { rereadWorkspaceAutoReload } = workbench;
  useEffect(() => rereadWorkspaceAutoReload(), [rereadWorkspaceAutoReload]);
  const remote = workbench.selectedWorkspace?.workspaceType === 'remote';
  const available = workbench.workspaceAutoReloadAvailable;
  const loaded = workbench.workspaceAutoReloadLoaded;
  const auto = workbench.workspaceAutoReloadEnabled;
  const resume = workbench.workspaceAutoReloadResumeEnabled;
  const unreadable = workbench.workspaceAutoReloadError;
  // The switches show what the file says; one that cannot be read says so and cannot be flipped.
  const known = available && loaded && !unreadable;
  const autoNote = !available
    ? remote
      ? '自动重载只适用于本地工作区。'
      : '选择一个本地工作区以管理自动重载。'
    : !loaded
      ? '正在加载本地重载设置...'
      : unreadable
        ? `无法读取工作区文件 .opencode/tarnwell.json，自动重载按默认开启；修正文件后回到此页即可切换。（${unreadable}）`
        : null;
  const toggle = async (run: () => Promise<boolean>, message: string) => {
    setToggling(true);
    try {
      if (await run()) toast.success(message);
    } finally {
      setToggling(false);
    }
  };
  return (
    <SettingsCard title="工作区重载" description="立即重载当前工作区的引擎，或在工作区空闲后自动应用本地配置变更。">
      <SettingsRow
        title="立即重载"
        description={
          <>
            重启当前工作区的引擎，并重新连接会话。
            {runActive ? <span className="block">重载引擎前请先停止运行中的任务。</span> : null}
          </>
        }
        testId="reload-now-row"
      >
        <Button variant="outline" size="sm" disabled={!workbench.canReloadWorkspaceEngine || runActive || workbench.reloadBusy} onClick={() => void workbench.reloadWorkspaceEngine()}>
          {workbench.reloadBusy ? '重载中...' : '重载引擎'}
        </Button>
      </SettingsRow>
      <SettingsRow testId="auto-reload-row" title="自动重载（本地）" description={<>智能体、命令、MCP、插件或配置变更后，在工作区空闲时自动重载。{autoNote ? <span className="block">{autoNote}</span> : null}</>}>
        {known ? <Badge variant="secondary">{auto ? '已开启' : '已关闭'}</Badge> : null}
        {available && loaded && unreadable ? <Badge variant="destructive">无法读取</Badge> : null}
        <Button
          variant="outline"
          size="sm"
          disabled={!known || toggling}
          onClick={() => void toggle(() => workbench.setWorkspaceAutoReloadEnabled(!auto), auto ? '自动重载已关闭。' : '自动重载已开启。')}
        >
          {auto ? '关闭' : '开启'}
        </Button>
      </SettingsRow>
      <SettingsRow
        title="自动重载后恢复偏好"
        description={<>当任务运行期间排队自动重载时，在 tarnwell.json 中保留恢复偏好。{known && !auto ? <span className="block">请先开启自动重载，才能存储恢复偏好。</span> : null}</>}
      >
        {known ? <Badge variant="secondary">{resume ? '恢复已开启' : '恢复已关闭'}</Badge> : null}
        <Button
          variant="outline"
          size="sm"
          disabled={!known || toggling || !auto}
          onClick={() => void toggle(() => workbench.setWorkspaceAutoReloadResumeEnabled(!resume), resume ? '重载恢复偏好已关闭。' : '重载恢复偏好已开启。')}
        >
          {resume ? '关闭' : '开启'}
        </Button>
      </SettingsRow>
      {workbench.selectedWorkspace && !remote ? <p className="text-xs text-muted-foreground">自动重载开启后，会等到没有运行中的任务时再重载本地工作区的引擎。</p> : null}
    </SettingsCard>
  );
}
