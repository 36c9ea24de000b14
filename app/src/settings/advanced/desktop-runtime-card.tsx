import { useSelector } from '@tanstack/react-store';
import { useState } from 'react';
import { toast } from 'sonner';

import { pickFile } from '@/clients/native/dialogs';
import type { EngineSource, StartupPreference } from '@/core/bridge/preferences';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard, SettingsRow } from '../frame/settings-layout';

const STARTUP_LABEL = { local: '本地主机', server: '远程连接' } as const;
const SOURCE_BADGE: Record<EngineSource, string> = { sidecar: '内置', path: 'PATH', custom: '自定义' };
const SOURCE_TOAST: Record<EngineSource, string> = {
  sidecar: '下次将使用内置 OpenCode 引擎。',
  path: '下次将使用系统 OpenCode 二进制文件。',
  custom: '已选择自定义 OpenCode 二进制文件。',
};

function StartupRow() {
  const value = useSelector(appStore, (s) => s.startupPreference);
  const label = value ? STARTUP_LABEL[value as keyof typeof STARTUP_LABEL] ?? value : '需要时询问';
  const set = (next: StartupPreference | null, message: string) => {
    appActions.setStartupPreference(next);
    toast.success(message);
  };
  return (
    <SettingsRow title="记住的启动模式" description={`存储下次桌面端启动时优先使用本地主机还是远程连接。当前值为 ${label}。`}>
      <Badge variant="secondary">{label}</Badge>
      <Button variant="outline" size="sm" onClick={() => set('local', '下次启动桌面端时将优先使用本地主机模式。')}>本地</Button>
      <Button variant="outline" size="sm" onClick={() => set('server', '下次启动桌面端时将优先使用远程连接模式。')}>远程</Button>
      <Button variant="ghost" size="sm" disabled={!value} onClick={() => set(null, '已清除记住的启动模式。')}>清除</Button>
    </SettingsRow>
  );
}

function EngineSourceRows({ desktop }: { desktop: boolean }) {
  const source = useSelector(appStore, (s) => s.engineSource);
  const customPath = useSelector(appStore, (s) => s.engineCustomBinPath);
  const [picking, setPicking] = useState(false);
  const choose = (next: EngineSource) => {
    appActions.setEngineSource(next);
    toast.success(SOURCE_TOAST[next]);
  };
  const pick = async () => {
    setPicking(true);
    try {
      const chosen = (await pickFile({ title: '选择 OpenCode 二进制文件' }))?.trim();
      if (!chosen) return;
      appActions.setEngineCustomBinPath(chosen);
      appActions.setEngineSource('custom');
      toast.success('自定义 OpenCode 二进制文件路径已保存。');
    } finally {
      setPicking(false);
    }
  };
  return (
    <>
      <SettingsRow title="本地引擎来源" description="选择本地任务使用内置引擎、系统安装版本或自定义二进制文件路径。下次本地启动或重载时生效。" testId="engine-source-row">
        <Badge variant="secondary">{SOURCE_BADGE[source]}</Badge>
        {(['sidecar', 'path', 'custom'] as const).map((id) => (
          <Button key={id} variant={source === id ? 'default' : 'outline'} size="sm" disabled={!desktop} onClick={() => choose(id)}>
            {SOURCE_BADGE[id]}
          </Button>
        ))}
      </SettingsRow>
      {source === 'custom' ? (
        <SettingsRow title="自定义 OpenCode 二进制文件" description={customPath || '尚未选择自定义二进制文件。'} testId="engine-custom-row">
          <Button variant="outline" size="sm" disabled={picking} onClick={() => void pick()}>
            {picking ? '选择中...' : '选择'}
          </Button>
          <Button
            variant="ghost"
            size="sm"
            disabled={!customPath}
            onClick={() => {
              appActions.setEngineCustomBinPath('');
              toast.success('自定义 OpenCode 二进制文件路径已清除。');
            }}
          >
            清除
          </Button>
        </SettingsRow>
      ) : null}
    </>
  );
}

function RuntimeRows({ desktop }: { desktop: boolean }) {
  const runtime = useSelector(appStore, (s) => s.engineRuntime);
  const exa = useSelector(appStore, (s) => s.opencodeEnableExa);
  return (
    <>
      <SettingsRow title="本地引擎运行时" description="选择直接运行 OpenCode 服务，还是交给 Corvina 编排器托管。下次本地启动或重载时生效。" testId="engine-runtime-row">
        <Badge variant="secondary">{runtime === 'direct' ? '直连' : '编排器'}</Badge>
        <Button variant={runtime === 'direct' ? 'default' : 'outline'} size="sm" disabled={!desktop} onClick={() => { appActions.setEngineRuntime('direct'); toast.success('本地引擎运行时已设置为直连。'); }}>
          直连
        </Button>
        <Button variant={runtime === 'tarnwell-orchestrator' ? 'default' : 'outline'} size="sm" disabled={!desktop} onClick={() => { appActions.setEngineRuntime('tarnwell-orchestrator'); toast.success('本地引擎运行时已设置为编排器。'); }}>
          编排器
        </Button>
      </SettingsRow>
      <SettingsRow title="为本地引擎启用 Exa" description="启动或重载本地引擎时启用 Exa 网页搜索。">
        <Badge variant="secondary">{exa ? '已开启' : '已关闭'}</Badge>
        <Button variant="outline" size="sm" disabled={!desktop} onClick={() => { appActions.setOpencodeEnableExa(!exa); toast.success(exa ? '后续本地引擎运行将关闭 Exa。' : '后续本地引擎运行将启用 Exa。'); }}>
          {exa ? '关闭' : '开启'}
        </Button>
      </SettingsRow>
    </>
  );
}

export function DesktopRuntimeCard() {
  const { isDesktop } = useWorkbench();
  return (
    <SettingsCard title="桌面运行时" description="控制桌面端如何启动本地任务、记住启动模式并解析本地 OpenCode 引擎。">
      <StartupRow />
      <EngineSourceRows desktop={isDesktop} />
      <RuntimeRows desktop={isDesktop} />
    </SettingsCard>
  );
}
