import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { WorkspaceBindingNotice } from '../frame/settings-layout';
import { AuthorizedFoldersCard } from './authorized-folders-card';
import { ModelSettingsCard } from './model-settings-card';

export default function GeneralSettings() {
  const { workspaceConfig } = useWorkbench();
  if (!workspaceConfig) return <WorkspaceBindingNotice title="基础" description="选择工作区后可管理访问权限和模型配置。" />;
  return (
    <div className="flex flex-col gap-6 py-6">
      <AuthorizedFoldersCard />
      <hr className="border-border" />
      <ModelSettingsCard />
    </div>
  );
}
