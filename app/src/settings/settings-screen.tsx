import { Link } from '@tanstack/react-router';
import { Suspense } from 'react';

import { connectionStatusFor } from '@/clients/workspace-connection';
import { Button, buttonVariants } from '@/ui/button';
import { InlineSpinner } from '@/ui/inline-spinner';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsSection, WorkspaceBindingNotice } from './frame/settings-layout';
import { settingsSectionBodies } from './section-bodies';
import { SettingsHeader } from './settings-header';
import { SettingsNav } from './settings-nav';
import { normalizeSettingsSection, sectionBodyState, settingsSections, type SettingsSectionId } from './settings-sections';

/** The section of a selected workspace whose engine is not running: why, and the ways out. */
function EngineDownNotice({ title }: { title: string }) {
  const workbench = useWorkbench();
  const workspace = workbench.selectedWorkspace;
  const remote = workspace?.workspaceType === 'remote';
  const message = connectionStatusFor(workbench.workspaceConnectionStateById, workspace?.id).message;
  const restart = () => {
    if (!workspace) return;
    void (remote ? workbench.recoverWorkspace(workspace.id) : workbench.reloadWorkspaceEngine());
  };
  return (
    <SettingsSection title={title}>
      <div className="flex flex-col gap-3 rounded-lg border border-dashed border-border p-6 text-sm" data-testid="settings-engine-down">
        <div className="font-medium">{remote ? '远程运行时未连接' : '引擎未运行'}</div>
        <p className="text-muted-foreground">{message || (remote ? '连接远程运行时后即可管理此分区。' : '启动引擎后即可管理此分区。')}</p>
        <div className="flex flex-wrap gap-2">
          {remote ? null : (
            <Link to="/settings/$section" params={{ section: 'advanced' }} className={buttonVariants({ variant: 'outline', size: 'sm' })}>
              更换引擎来源
            </Link>
          )}
          <Button variant="outline" size="sm" disabled={workbench.reloadBusy || workbench.workspaceBusy} onClick={restart}>
            {remote ? '重试远程连接' : '重新启动本地运行时'}
          </Button>
        </div>
      </div>
    </SettingsSection>
  );
}

/** Chooses the section's body; sections bound to a workspace wait for one and for its engine. */
export function SettingsSectionBody({ section }: { section: SettingsSectionId }) {
  const workbench = useWorkbench();
  const state = sectionBodyState(section, {
    hasWorkspace: workbench.selectedWorkspace !== null,
    connected: workbench.workspaceConfig !== null,
    starting: workbench.reloadBusy || workbench.activatingWorkspaceId !== null,
  });
  if (state === 'needs-workspace') {
    return <WorkspaceBindingNotice title="需要 Workspace" description="请先选择或连接 workspace。此分区设置绑定到当前活动运行时，而不是本地占位状态。" />;
  }
  if (state === 'engine-starting') {
    return (
      <SettingsSection title={settingsSections[section].label}>
        <p className="flex items-center gap-2 text-sm text-muted-foreground" data-testid="settings-engine-starting">
          <InlineSpinner label="正在启动引擎" />
          正在启动引擎…
        </p>
      </SettingsSection>
    );
  }
  if (state === 'engine-down') return <EngineDownNotice title={settingsSections[section].label} />;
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
  const { reloadBusy } = useWorkbench();
  return (
    <div className="flex h-full min-h-0" data-testid="settings-screen" data-section={current.id}>
      <SettingsNav active={current.id} />
      <div className="flex min-w-0 flex-1 flex-col">
        <SettingsHeader title={current.label} />
        {reloadBusy ? (
          <div className="flex items-center gap-2 border-b border-border bg-muted/60 px-6 py-1.5 text-xs text-muted-foreground" role="status" data-testid="settings-reloading">
            <InlineSpinner label="正在重载引擎" />
            正在重载引擎，完成后此页会刷新。
          </div>
        ) : null}
        <div className="min-h-0 flex-1 overflow-y-auto px-6" data-testid="settings-body" aria-busy={reloadBusy || undefined}>
          <SettingsSectionBody section={current.id} />
        </div>
      </div>
    </div>
  );
}
