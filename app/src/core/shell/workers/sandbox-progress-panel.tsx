import type { SandboxProgress } from '@/workspace/workbench/workbench-types';

/** The steps of the last sandbox creation, recovery or stop. */
export function SandboxProgressPanel({ progress }: { progress: SandboxProgress | null }) {
  if (!progress) return null;
  return (
    <div className="mt-4 rounded-md border border-border bg-muted/40 p-3 text-xs" data-testid="sandbox-progress" data-stage={progress.stage}>
      <div className="font-medium" data-testid="sandbox-progress-stage">
        {progress.stage}
      </div>
      {progress.containerName ? <div className="mt-1 text-muted-foreground">容器：{progress.containerName}</div> : null}
      <ol className="mt-2 max-h-40 list-inside list-decimal overflow-y-auto text-muted-foreground">
        {progress.logs.map((line, index) => (
          <li key={index}>{line}</li>
        ))}
      </ol>
      {progress.error ? <div className="mt-2 whitespace-pre-wrap text-destructive">{progress.error}</div> : null}
    </div>
  );
}
