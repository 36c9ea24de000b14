import { useState } from 'react';

import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard, SettingsSection, SettingsTabs } from '../frame/settings-layout';
import { DesktopDiagnosticsCard } from './desktop-diagnostics-card';
import { DesktopRuntimeCard } from './desktop-runtime-card';
import { RawConfigEditor } from './raw-config-editor';
import { WorkspaceConfigCard } from './workspace-config-card';
import { WorkspaceReloadCard } from './workspace-reload-card';

const TABS = [
  { id: 'runtime', label: '运行时' },
  { id: 'config', label: '配置' },
  { id: 'diagnostics', label: '诊断' },
] as const;

type Tab = (typeof TABS)[number]['id'];

// The tab the user left open: the section's body is mounted again when the
// page's route changes or its chunk loads again, and should not jump back.
let lastTab: Tab = 'runtime';

export default function AdvancedSettings() {
  const { workspaceConfig } = useWorkbench();
  const [tab, setTabState] = useState<Tab>(lastTab);
  const setTab = (next: Tab) => {
    lastTab = next;
    setTabState(next);
  };
  return (
    <SettingsSection title="高级" description="查看运行时状态，按需重载配置，并处理诊断和原始配置。">
      <SettingsTabs tabs={TABS} active={tab} onChange={setTab} />
      <div className="flex flex-col gap-4">
        {tab === 'runtime' ? (
          <>
            <DesktopRuntimeCard />
            <WorkspaceReloadCard />
          </>
        ) : tab === 'config' ? (
          <>
            <WorkspaceConfigCard />
            {workspaceConfig ? (
              <RawConfigEditor />
            ) : (
              <SettingsCard title="原始工作区配置" description="引擎运行后可在此编辑完整配置。" />
            )}
          </>
        ) : (
          <DesktopDiagnosticsCard />
        )}
      </div>
    </SettingsSection>
  );
}
