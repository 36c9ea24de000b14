import { CheckCircle2, Circle, CircleX, Loader2 } from 'lucide-react';

import type { ChunkDisplayStatus } from '@/messages/timeline/step-describe';

const icons = { completed: CheckCircle2, 'in-progress': Loader2, cancelled: CircleX, pending: Circle } as const;

export function StatusIcon({ status }: { status: ChunkDisplayStatus }) {
  const Icon = icons[status];
  return <Icon data-status={status} className={status === 'in-progress' ? 'size-3.5 animate-spin text-muted-foreground' : 'size-3.5 text-muted-foreground'} aria-hidden />;
}
