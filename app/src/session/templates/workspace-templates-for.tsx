import { useWorkspaceTemplates } from './use-workspace-templates';
import { WorkspaceTemplatesPanel } from './workspace-templates-panel';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { Workbench } from '@/workspace/workbench/workbench-types';

/** The template panel of the shown workspace on the empty page, when its blueprint has template sessions. */
export function WorkspaceTemplatesFor({ workbench, connection, prepared }: { workbench: Workbench; connection: WorkspaceConnection | null; prepared: Set<string> }) {
  const templates = useWorkspaceTemplates({
    connection,
    serverInfo: workbench.serverInfo,
    sessionId: null,
    prepared,
    createSession: () => workbench.createWorkspaceSession(),
  });
  if (!templates.blueprint?.sessions?.length) return null;
  return (
    <WorkspaceTemplatesPanel
      blueprint={templates.blueprint}
      busy={templates.busy}
      materializedSessionIds={templates.materialized}
      onMaterialize={() => void templates.materialize()}
      onOpenSession={templates.openSession}
      onRunStarter={(id) => void templates.runStarter(id)}
    />
  );
}
