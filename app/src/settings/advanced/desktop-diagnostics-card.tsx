import { useSelector } from '@tanstack/react-store';
import { useState } from 'react';

import { nativeEngineDoctor, nativeSandboxCleanup, nativeSandboxDebugProbe } from '@/clients/native/commands';
import type { EngineDoctorResult, SandboxProbeReport } from '@/clients/native/types';
import { appStore } from '@/core/store/app-store';
import { errorMessageText } from '@/lib/redact';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { OutputPanel, SettingsCard, SettingsRow } from '../frame/settings-layout';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { cleanupMessage, customBinaryWarning, doctorBadge, doctorMessage, doctorOptions, probeSummary, probeVerdict } from './diagnostics-texts';

function useAction<T>() {
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<T | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async (work: () => Promise<T>) => {
    setRunning(true);
    setFailure(null);
    try {
      setResult(await work());
    } catch (error) {
      setFailure(errorMessageText(error));
    } finally {
      setRunning(false);
    }
  };
  return { running, result, failure, run };
}

export function DesktopDiagnosticsCard() {
  const workbench = useWorkbench();
  const runActive = useSelector(appStore, (s) => s.composer.activeRunSessionId !== null);
  const doctor = useAction<{ result: EngineDoctorResult; warning: string | null }>();
  const source = useSelector(appStore, (s) => s.engineSource);
  const customPath = useSelector(appStore, (s) => s.engineCustomBinPath);
  const cleanup = useAction<string>();
  const probe = useAction<SandboxProbeReport>();
  useSettingsErrorToast(typeof probe.result?.error === 'string' ? probe.result.error : null, '沙盒探测');
  const verdict = probe.result ? probeVerdict(probe.result) : null;
  if (!workbench.isDesktop) {
    return <SettingsCard title="桌面诊断" description="引擎和沙盒诊断只能在桌面应用中运行。" />;
  }
  const engine = workbench.engineInfo;
  const runDoctor = () =>
    void doctor.run(async () => {
      const options = doctorOptions(source, customPath);
      const result = await nativeEngineDoctor(options);
      return { result, warning: customBinaryWarning(options, result) };
    });
  const found = doctor.result?.result ?? null;
  const doctorText = doctor.failure ?? (found ? doctorMessage(found) : null);
  return (
    <SettingsCard
      title="桌面诊断"
      description="检查本机引擎的运行状况、清理 Docker 容器、运行沙盒探测。"
      actions={
        <>
          <Button variant="outline" size="sm" onClick={() => void workbench.refreshWorkbench()}>刷新运行时状态</Button>
          <Button variant="outline" size="sm" disabled={doctor.running} onClick={runDoctor}>运行引擎诊断</Button>
        </>
      }
    >
      <SettingsRow
        title="OpenCode 引擎运行时"
        description={
          <span className="flex flex-col font-mono text-xs" data-testid="engine-runtime-info">
            <span>{engine?.baseUrl || '引擎地址不可用'}</span>
            <span>{engine?.projectDir || '没有项目目录'}</span>
            <span data-testid="engine-pid">{`PID: ${engine?.pid ?? '—'}`}</span>
          </span>
        }
      >
        <Badge variant={engine?.running ? 'default' : 'secondary'}>{engine?.running ? '运行中' : '空闲'}</Badge>
      </SettingsRow>
      <SettingsRow
        title="引擎诊断"
        testId="engine-doctor-row"
        description={
          <span className="flex flex-col gap-0.5">
            <span className="break-all font-mono text-xs" data-testid="engine-doctor-path">{found?.resolvedPath || '解析路径不可用'}</span>
            {!found && !doctor.failure ? <span>检查能否找到可用的 OpenCode 命令行程序。</span> : null}
            {doctor.result?.warning ? <span className="font-medium text-destructive" data-testid="engine-doctor-warning">{doctor.result.warning}</span> : null}
            {found?.notes.length ? <span className="break-all text-xs" data-testid="engine-doctor-notes">{found.notes.join(' · ')}</span> : null}
            {doctorText ? <span data-testid="engine-doctor-message">{doctorText}</span> : null}
          </span>
        }
      >
        {found ? <Badge variant={found.found ? 'secondary' : 'destructive'} data-testid="engine-doctor-badge">{doctorBadge(found)}</Badge> : null}
        <Button variant="outline" size="sm" disabled={doctor.running} onClick={runDoctor}>运行引擎诊断</Button>
      </SettingsRow>
      <SettingsRow title="Corvina Docker 容器" description={<>强制删除由 Corvina 启动的 Docker 容器，包括沙盒和本地主机服务。{cleanup.failure ?? cleanup.result ? <span className="block">{cleanup.failure ?? cleanup.result}</span> : null}</>}>
        <Button
          variant="outline"
          size="sm"
          disabled={cleanup.running || runActive}
          onClick={() =>
            void cleanup.run(async () => {
              const message = cleanupMessage(await nativeSandboxCleanup());
              await workbench.refreshWorkbench();
              return message;
            })
          }
        >
          删除 Corvina Docker 容器
        </Button>
      </SettingsRow>
      <SettingsRow
        title="沙盒探测"
        description={
          <>
            启动一个临时的 Docker 沙盒，并记录它的启动输出。
            {verdict ? <span className="block">{verdict.head}</span> : null}
            {probe.failure ?? verdict ? <span className="block">{probe.failure ?? verdict?.message}</span> : null}
          </>
        }
      >
        <Button variant="outline" size="sm" disabled={probe.running || runActive} onClick={() => void probe.run(() => nativeSandboxDebugProbe())}>运行沙盒探测</Button>
      </SettingsRow>
      <OutputPanel title="最近的标准输出" text={engine?.lastStdout || '尚未捕获标准输出。'} />
      <OutputPanel title="最近的错误输出" text={engine?.lastStderr || '尚未捕获错误输出。'} />
      {probe.result ? <OutputPanel title="沙盒探测摘要" text={probeSummary(probe.result)} /> : null}
    </SettingsCard>
  );
}
