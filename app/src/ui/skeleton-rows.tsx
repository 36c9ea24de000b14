import { useId } from 'react';

// Placeholder rows shown in place of a card's content while it has nothing to show yet.
export function SkeletonRows({ label, rows = 3 }: { label: string; rows?: number }) {
  const id = useId();
  return (
    <div role="status" aria-busy="true" aria-labelledby={id} className="flex flex-col gap-2" data-testid="skeleton-rows">
      <span id={id} className="sr-only">
        {label}
      </span>
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} aria-hidden="true" className="h-9 animate-pulse rounded-md bg-muted" />
      ))}
    </div>
  );
}
