import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';

import { mcpStatusQuery, skillsQuery, workspaceAgentsQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { ConfiguredItemBadge } from './configured-item-badge';
import { configuredItemsSummary } from './configured-items';

/** Badges of the workspace's skills, MCP servers and agents. */
export function ConfiguredItemsBadges({ workspaceConfig }: { workspaceConfig: WorkspaceConnection | null }) {
  const skills = useQuery(skillsQuery(workspaceConfig)).data;
  const mcpStatus = useQuery(mcpStatusQuery(workspaceConfig)).data;
  const agents = useQuery(workspaceAgentsQuery(workspaceConfig)).data;
  const groups = useMemo(() => configuredItemsSummary({ skills, mcpStatus, agents }), [skills, mcpStatus, agents]);
  if (!groups.length) return null;
  return (
    <div className="flex min-w-0 items-center gap-1.5" data-testid="configured-items-badges">
      {groups.map((group) => (
        <ConfiguredItemBadge key={group.kind} group={group} />
      ))}
    </div>
  );
}
