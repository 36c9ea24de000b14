import { McpSettings } from './mcp-settings';
import { useSettingsWorkspace } from '../frame/use-settings-workspace';
import { WorkspaceNeeded } from './workspace-notice';

/** The extensions section: the selected workspace's MCP servers. */
export default function ExtensionsSection() {
  const { connection } = useSettingsWorkspace();
  return connection ? <McpSettings key={connection.workspace.id} /> : <WorkspaceNeeded />;
}
