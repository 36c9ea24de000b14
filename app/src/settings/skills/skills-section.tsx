import { useSectionWorkspace } from '../extensions/section-kit';
import { WorkspaceNeeded } from '../extensions/workspace-notice';
import { SkillsSettings } from './skills-settings';

/** The skills section: the selected workspace's and the user's skills, and the market. */
export default function SkillsSection() {
  const { connection } = useSectionWorkspace();
  return connection ? <SkillsSettings key={connection.workspace.id} /> : <WorkspaceNeeded />;
}
