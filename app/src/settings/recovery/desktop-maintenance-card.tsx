import { useSelector } from '@tanstack/react-store';

import { nativeEngineInstall, nativeResetOpencodeCache } from '@/clients/native/commands';
import { appStore } from '@/core/store/app-store';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard } from '../frame/settings-layout';
import { MaintenanceRow } from './maintenance-row';
import { cacheRepairStatus, cacheRepairSummary, installLog, installStatus } from './recovery-texts';

export function DesktopMaintenanceCard() {
  const { isDesktop } = useWorkbench();
  const runActive = useSelector(appStore, (s) => s.composer.activeRunSessionId !== null);
  if (!isDesktop) return null;
  return (
    <SettingsCard title="桌面维护" description="修复本地 OpenCode 运行时，无需回到旧 Solid 桌面端。">
      <MaintenanceRow
        title="安装 OpenCode"
        description="下载或修复桌面引擎运行时使用的本地 OpenCode CLI。"
        testId="install-opencode-row"
        statusTestId="install-status"
        outputTitle="安装日志"
        blocked={runActive}
        action={nativeEngineInstall}
        status={installStatus}
        output={installLog}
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
