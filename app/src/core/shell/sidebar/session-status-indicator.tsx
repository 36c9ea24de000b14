import { CircleAlert, LoaderCircle } from 'lucide-react';

import { isSessionBusyStatus } from '@/lib/session-title';

// The running session's spinner steps a few times a second (as every spinner
// does, see styles.css) rather than at every frame: in a window that paints in
// software, a spinner redrawn each frame beside a streaming reply made the
// page draw frames it would otherwise skip, and the reply's frames late.
const SPINNING = 'size-3.5 animate-spin';

export function SessionStatusIndicator({ status, active }: { status: string | undefined; active: boolean }) {
  if (isSessionBusyStatus(status)) return <LoaderCircle className={SPINNING} aria-label="运行中" />;
  if (status === 'error') return <CircleAlert className="size-3.5 text-destructive" aria-label="出错" />;
  if (active || (status && status.trim())) return <span className="size-1.5 rounded-full bg-primary" aria-label="活动" />;
  return null;
}
