import { useSelector } from '@tanstack/react-store';
import { useState } from 'react';

import { nativeEngineInstall, nativeResetOpencodeCache } from '@/clients/native/commands';
import { appStore } from '@/core/store/app-store';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { OutputPanel, SettingsCard, SettingsRow } from '../frame/settings-layout';
import { cacheRepairStatus, cacheRepairSummary, installLog, installStatus } from './recovery-texts';

function InstallRow() {
  const workbench = useWorkbench();
  const runActive = useSelector(appStore, (s) => s.composer.activeRunSessionId !== null);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [log, setLog] = useState('');
  const install = async () => {
    setBusy(true);
    try {
      const result = await nativeEngineInstall();
      setLog(installLog(result));
      setStatus(installStatus(result));
      await workbench.refreshWorkbench();
    } catch (error) {
      setStatus(errorMessageText(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsRow
      title="安装 OpenCode"
      description="下载或修复桌面引擎运行时使用的本地 OpenCode CLI。"
      testId="install-opencode-row"
      footer={
        <>
          {status ? <p className="text-sm text-muted-foreground" data-testid="install-status">{status}</p> : null}
          {log ? <OutputPanel title="安装日志" text={log} /> : null}
        </>
      }
    >
      <Button variant="outline" size="sm" disabled={busy || runActive} onClick={() => void install()}>
        安装 OpenCode
      </Button>
    </SettingsRow>
  );
}

function CacheRow() {
  const workbench = useWorkbench();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [summary, setSummary] = useState('');
  const repair = async () => {
    setBusy(true);
    try {
      const reset = await nativeResetOpencodeCache();
      setSummary(cacheRepairSummary(reset));
      setStatus(cacheRepairStatus(reset));
      await workbench.refreshWorkbench();
    } catch (error) {
      setStatus(errorMessageText(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsRow
      title="修复 OpenCode 缓存"
      description="删除引擎启动时使用的过期缓存项。此操作可以安全地重复运行。"
      testId="cache-repair-row"
      footer={
        <>
          {status ? <p className="text-sm text-muted-foreground" data-testid="cache-repair-status">{status}</p> : null}
          {summary ? <OutputPanel title="缓存修复摘要" text={summary} testId="cache-repair-summary" /> : null}
        </>
      }
    >
      <Button variant="outline" size="sm" disabled={busy} onClick={() => void repair()}>
        修复 OpenCode 缓存
      </Button>
    </SettingsRow>
  );
}

export function DesktopMaintenanceCard() {
  const { isDesktop } = useWorkbench();
  if (!isDesktop) return null;
  return (
    <SettingsCard title="桌面维护" description="修复本地 OpenCode 运行时，无需回到旧 Solid 桌面端。">
      <InstallRow />
      <CacheRow />
    </SettingsCard>
  );
}
