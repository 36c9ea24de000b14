import type { ReactNode } from 'react';

import { cn } from '@/lib/cn';

export function ToolSection({ title, action, inline, children }: { title: string; action?: ReactNode; inline: boolean; children: ReactNode }) {
  return (
    <section className={cn('flex flex-col gap-1 py-1.5', !inline && 'px-3')}>
      <div className="flex items-center justify-between text-xs font-medium text-muted-foreground">
        <span>{title}</span>
        {action}
      </div>
      {children}
    </section>
  );
}
