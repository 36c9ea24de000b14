import type { ReactNode } from 'react';

export function Card({ title, description, testId, children }: { title: string; description?: string; testId?: string; children?: ReactNode }) {
  return (
    <section className="rounded-lg border border-border p-4" data-testid={testId}>
      <h2 className="text-sm font-semibold">{title}</h2>
      {description ? <p className="mb-3 text-xs text-muted-foreground">{description}</p> : null}
      {children}
    </section>
  );
}
