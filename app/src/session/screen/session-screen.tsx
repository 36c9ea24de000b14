import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { workspaceDisplayName } from '@/workspace/workspace-names';

/** The working screen of a session; the composer and timeline land here. */
export function SessionScreen({ sessionId }: { sessionId: string | null }) {
  const { selectedWorkspace } = useWorkbench();
  return (
    <section className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center" data-testid="session-screen">
      <h1 className="text-lg font-semibold">{sessionId ? '会话' : '新会话'}</h1>
      <p className="text-sm text-muted-foreground">{selectedWorkspace ? workspaceDisplayName(selectedWorkspace) : '请先创建或连接工作区。'}</p>
    </section>
  );
}
