import { LoaderCircle } from 'lucide-react';

/** The centred "still syncing" line shown while a session's page loads (or its workspace is switched to). */
export function SessionSyncIndicator({ label = '正在同步对话' }: { label?: string }) {
  return (
    <div role="status" aria-live="polite" aria-label={label} className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
      <LoaderCircle className="size-4 animate-spin" aria-hidden />
      <span>{label}</span>
    </div>
  );
}
