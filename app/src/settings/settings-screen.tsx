import { Suspense } from 'react';

import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { WorkspaceBindingNotice } from './frame/settings-layout';
import { settingsSectionBodies } from './section-bodies';
import { SettingsHeader } from './settings-header';
import { SettingsNav } from './settings-nav';
import { normalizeSettingsSection, sectionNeedsWorkspace, settingsSections, type SettingsSectionId } from './settings-sections';

/** Chooses the section's body; sections bound to a workspace wait for one. */
export function SettingsSectionBody({ section }: { section: SettingsSectionId }) {
  const { workspaceConfig } = useWorkbench();
  if (sectionNeedsWorkspace(section) && !workspaceConfig) {
    return <WorkspaceBindingNotice title="需要 Workspace" description="请先选择或连接 workspace。此分区设置绑定到当前活动运行时，而不是本地占位状态。" />;
  }
  const Body = settingsSectionBodies[section];
  if (!Body) return null;
  return (
    <Suspense fallback={null}>
      <Body />
    </Suspense>
  );
}

export function SettingsScreen({ section }: { section: string }) {
  const current = settingsSections[normalizeSettingsSection(section)];
  return (
    <div className="flex h-full min-h-0" data-testid="settings-screen" data-section={current.id}>
      <SettingsNav active={current.id} />
      <div className="flex min-w-0 flex-1 flex-col">
        <SettingsHeader title={current.label} />
        <div className="min-h-0 flex-1 overflow-y-auto px-6" data-testid="settings-body">
          <SettingsSectionBody section={current.id} />
        </div>
      </div>
    </div>
  );
}
