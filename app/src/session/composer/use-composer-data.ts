import { useQuery } from '@tanstack/react-query';

import type { ProviderState } from '@/clients/prompts/models';
import { builtinCompactCommand, type AgentInfo, type ComposerCommand } from '@/clients/prompts/session-actions';
import { opencodeConfigQuery, providerStateQuery, workspaceAgentsQuery, workspaceCommandsQuery, workspaceFilesQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';

export interface ComposerData {
  config: Record<string, unknown> | null;
  providers: ProviderState | null;
  providersLoading: boolean;
  commands: ComposerCommand[];
  commandsLoading: boolean;
  agents: AgentInfo[];
  agentsLoading: boolean;
  agentsLoaded: boolean;
  files: string[];
  filesLoading: boolean;
}

const none: never[] = [];
const fallbackCommands = [builtinCompactCommand];

/** The server data the composer reads: configuration, models, commands, agents and the mention file search. */
export function useComposerData(connection: WorkspaceConnection | null, mentionQuery: string): ComposerData {
  const config = useQuery(opencodeConfigQuery(connection));
  const providers = useQuery(providerStateQuery(connection));
  const commands = useQuery(workspaceCommandsQuery(connection));
  const agents = useQuery(workspaceAgentsQuery(connection));
  const files = useQuery(workspaceFilesQuery(connection, mentionQuery));
  return {
    config: config.data ?? null,
    providers: providers.data ?? null,
    providersLoading: providers.isLoading,
    commands: commands.data ?? (commands.isError ? fallbackCommands : none),
    commandsLoading: commands.isLoading,
    agents: agents.data ?? none,
    agentsLoading: agents.isLoading,
    agentsLoaded: agents.data !== undefined,
    files: files.data ?? none,
    filesLoading: files.isFetching,
  };
}
