// The card-grid pieces of the settings sections that list things (MCP
// servers, skills, their markets): the grid, a card, the empty state, the
// search field and the overlay of the running action.
import type { KeyboardEvent, ReactNode } from 'react';

import { InlineSpinner } from '@/ui/inline-spinner';

/** A grid of cards; `data-filter` and `data-count` say what it shows. */
export function SettingsCardGrid({ testId, filter, count, children }: { testId: string; filter: string; count: number; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[repeat(auto-fill,minmax(16rem,1fr))] gap-3" data-testid={testId} data-filter={filter} data-count={count}>
      {children}
    </div>
  );
}

export interface SettingsItemCardProps {
  icon?: ReactNode;
  title: string;
  description: ReactNode;
  badges?: ReactNode;
  footer?: ReactNode;
  topBadge?: ReactNode;
  onOpen?: () => void;
  testId?: string;
}

/** A card that opens on click, Enter or Space (its buttons do not count). */
export function SettingsItemCard({ icon, title, description, badges, footer, topBadge, onOpen, testId }: SettingsItemCardProps) {
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || !onOpen) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onOpen();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid={testId}
      aria-label={title}
      onKeyDown={onKey}
      onClick={(event) => {
        if ((event.target as HTMLElement).closest('button') === null) onOpen?.();
      }}
      className="relative flex min-w-0 flex-col gap-2 rounded-lg border border-border bg-background p-3 text-left transition-shadow [contain-intrinsic-size:auto_9rem] [content-visibility:auto] hover:shadow-md"
    >
      {topBadge ? <div className="absolute right-2 top-2">{topBadge}</div> : null}
      <div className="flex items-center gap-2 pr-16">
        {icon}
        <span className="truncate font-medium">{title}</span>
      </div>
      <p className="line-clamp-2 text-xs text-muted-foreground">{description}</p>
      {badges ? <div className="flex flex-wrap gap-1">{badges}</div> : null}
      {footer ? <div className="mt-auto flex flex-wrap gap-1 pt-1">{footer}</div> : null}
    </div>
  );
}

export function SettingsEmptyState({ title, description, action }: { title: string; description?: string; action?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border p-8 text-center text-sm">
      <div className="font-medium">{title}</div>
      {description ? <div className="text-muted-foreground">{description}</div> : null}
      {action}
    </div>
  );
}

/** The running action's label in the corner, while one runs. */
export function SettingsBusyOverlay({ label }: { label: string | null }) {
  if (!label) return null;
  return (
    <div className="pointer-events-none fixed bottom-6 right-6 z-40 flex items-center gap-2 rounded-md border border-border bg-background px-3 py-2 text-sm shadow" role="status">
      <InlineSpinner label={label} />
      {label}
    </div>
  );
}

export function SettingsSearchInput({ value, onChange, placeholder }: { value: string; onChange: (value: string) => void; placeholder: string }) {
  return (
    <input
      type="search"
      value={value}
      placeholder={placeholder}
      aria-label={placeholder}
      onChange={(event) => onChange(event.target.value)}
      className="h-9 w-full rounded-md border border-border bg-background px-3 text-sm"
    />
  );
}

export type SettingsListTab = 'workspace' | 'global' | 'market';

/** The tabs of a section that lists what the workspace, the user and the market hold, with their counts. */
export const settingsListTabs = (counts: Record<SettingsListTab, number>) =>
  [
    { id: 'workspace', label: '工作区', count: counts.workspace },
    { id: 'global', label: '全局', count: counts.global },
    { id: 'market', label: '市场', count: counts.market },
  ] as const satisfies readonly { id: SettingsListTab; label: string; count: number }[];
