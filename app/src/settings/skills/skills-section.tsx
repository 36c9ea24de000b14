import { useSettingsWorkspace } from '../frame/use-settings-workspace';
import { WorkspaceNeeded } from '../extensions/workspace-notice';
import { SkillsSettings } from './skills-settings';

/** The skills section: the selected workspace's and the user's skills, and the market. */
export default function SkillsSection() {
  const { connection } = useSettingsWorkspace();
  return connection ? <SkillsSettings key={connection.workspace.id} /> : <WorkspaceNeeded />;
}
