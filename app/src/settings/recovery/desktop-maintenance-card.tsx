import { useSelector } from '@tanstack/react-store';

import { nativeResetOpencodeCache } from '@/clients/native/commands';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard } from '../frame/settings-layout';
import { MaintenanceRow } from './maintenance-row';
import { cacheRepairStatus, cacheRepairSummary, restoreBuiltinStatus, type BuiltinRestore } from './recovery-texts';

export function DesktopMaintenanceCard() {
  const workbench = useWorkbench();
  const runActive = useSelector(appStore, (s) => s.composer.activeRunSessionId !== null);
  if (!workbench.isDesktop) return null;
  // The desktop application ships its own OpenCode; there is nothing to
  // download. Restoring it means choosing the built-in engine again and, where
  // a local workspace is open, restarting its engine on that copy.
  const restoreBuiltin = async (): Promise<BuiltinRestore> => {
    appActions.setEngineSource('sidecar');
    if (!workbench.canReloadWorkspaceEngine || workbench.selectedWorkspace?.workspaceType === 'remote') return 'saved';
    return (await workbench.reloadWorkspaceEngine()) ? 'restarted' : 'restart-failed';
  };
  return (
    <SettingsCard title="桌面维护" description="修复本机的 OpenCode 引擎和缓存。">
      <MaintenanceRow
        title="恢复内置 OpenCode"
        description="Corvina 自带 OpenCode，无需另行安装。此操作会改回使用内置的 OpenCode，并重启本地引擎。"
        testId="install-opencode-row"
        statusTestId="install-status"
        outputTitle="恢复结果"
        blocked={runActive || workbench.reloadBusy}
        action={restoreBuiltin}
        status={restoreBuiltinStatus}
        output={() => ''}
      />
      <MaintenanceRow
        title="修复 OpenCode 缓存"
        description="删除引擎启动时使用的过期缓存项。此操作可以安全地重复运行。"
        testId="cache-repair-row"
        statusTestId="cache-repair-status"
        outputTitle="缓存修复摘要"
        outputTestId="cache-repair-summary"
        action={nativeResetOpencodeCache}
        status={cacheRepairStatus}
        output={cacheRepairSummary}
      />
    </SettingsCard>
  );
}
