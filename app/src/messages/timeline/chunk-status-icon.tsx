import { Circle, CircleCheck, CircleX, LoaderCircle } from 'lucide-react';

import type { ChunkDisplayStatus } from './step-describe';

const icons = {
  completed: { Icon: CircleCheck, className: 'text-emerald-600', label: '已完成' },
  'in-progress': { Icon: LoaderCircle, className: 'animate-spin text-muted-foreground', label: '进行中' },
  cancelled: { Icon: CircleX, className: 'text-destructive', label: '已取消' },
  pending: { Icon: Circle, className: 'text-muted-foreground', label: '等待中' },
} as const;

export function ChunkStatusIcon({ status }: { status: ChunkDisplayStatus }) {
  const { Icon, className, label } = icons[status];
  return <Icon data-status={status} aria-label={label} className={`size-4 shrink-0 ${className}`} />;
}
