import { memo } from 'react';

export interface SessionEmptyStateProps {
  title: string;
  subtitle: string;
  hint: string;
}

/** The empty conversation: centred texts over a faint picture. */
export const SessionEmptyState = memo(function SessionEmptyState({ title, subtitle, hint }: SessionEmptyStateProps) {
  return (
    <div data-testid="session-empty-state" className="relative flex h-full min-h-64 flex-col items-center justify-center gap-2 overflow-hidden px-6 text-center">
      <div
        data-testid="session-empty-background"
        aria-hidden
        className="pointer-events-none absolute inset-0 bg-center bg-no-repeat opacity-[0.055] grayscale"
        style={{ backgroundImage: 'url("/single.png")', backgroundSize: 'min(24rem, 72%)' }}
      />
      <h2 className="relative text-lg font-semibold">{title}</h2>
      <p className="relative text-sm text-muted-foreground">{subtitle}</p>
      <p className="relative text-xs text-muted-foreground/80">{hint}</p>
    </div>
  );
});
