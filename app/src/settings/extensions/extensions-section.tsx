import { McpSettings } from './mcp-settings';
import { useSectionWorkspace } from './section-kit';
import { WorkspaceNeeded } from './workspace-notice';

/** The extensions section: the selected workspace's MCP servers. */
export default function ExtensionsSection() {
  const { connection } = useSectionWorkspace();
  return connection ? <McpSettings key={connection.workspace.id} /> : <WorkspaceNeeded />;
}
