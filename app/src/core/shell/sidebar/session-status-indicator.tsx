import { CircleAlert, LoaderCircle } from 'lucide-react';

import { isSessionBusyStatus } from '@/lib/session-title';

export function SessionStatusIndicator({ status, active }: { status: string | undefined; active: boolean }) {
  if (isSessionBusyStatus(status)) return <LoaderCircle className="size-3.5 animate-spin" aria-label="运行中" />;
  if (status === 'error') return <CircleAlert className="size-3.5 text-destructive" aria-label="出错" />;
  if (active || (status && status.trim())) return <span className="size-1.5 rounded-full bg-primary" aria-label="活动" />;
  return null;
}
