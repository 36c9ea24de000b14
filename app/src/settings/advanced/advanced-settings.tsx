import { useState } from 'react';

import { SettingsSection, SettingsTabs } from '../frame/settings-layout';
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

export default function AdvancedSettings() {
  const [tab, setTab] = useState<Tab>('runtime');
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
            <RawConfigEditor />
          </>
        ) : (
          <DesktopDiagnosticsCard />
        )}
      </div>
    </SettingsSection>
  );
}
