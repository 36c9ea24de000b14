import type { ReactNode } from 'react';

/** The hint and the action buttons at the foot of an inline card. */
export function InlineCardFooter({ hint, children }: { hint: string; children: ReactNode }) {
  return (
    <div className="session-inline-card__footer flex flex-wrap items-center justify-between gap-2 border-t border-border pt-3">
      <p className="text-xs text-muted-foreground">{hint}</p>
      <div className="flex flex-wrap items-center gap-2">{children}</div>
    </div>
  );
}
