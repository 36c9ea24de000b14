import { LoaderCircle } from 'lucide-react';

/** The centred "still syncing" line shown while a session's page loads. */
export function SessionSyncIndicator() {
  return (
    <div role="status" aria-live="polite" aria-label="正在同步对话" className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
      <LoaderCircle className="size-4 animate-spin" aria-hidden />
      <span>正在同步对话</span>
    </div>
  );
}
