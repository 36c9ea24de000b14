// Pieces the MCP and skills sections share: the selected workspace with its
// server and the admin sign-in, the error toasts, tabs, cards and the busy
// overlay.
import { useContext, useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { toast } from 'sonner';

import { resolveDesktopAuthConfig } from '@/core/sign-in/auth-config';
import { AuthContext } from '@/core/sign-in/auth-context';
import { isRemoteWorkspace } from '@/clients/workspace-connection';
import { cn } from '@/lib/cn';
import { errorMessageText } from '@/lib/redact';
import { InlineSpinner } from '@/ui/inline-spinner';
import { useWorkbench } from '@/workspace/workbench/workbench-context';

export function useSectionWorkspace() {
  const workbench = useWorkbench();
  const auth = useContext(AuthContext);
  const connection = workbench.workspaceConfig;
  let adminUrl = '';
  try {
    adminUrl = resolveDesktopAuthConfig().adminBaseUrl;
  } catch {
    adminUrl = '';
  }
  const token = auth?.token?.trim() || '';
  return {
    workbench,
    connection,
    serverInfo: workbench.serverInfo,
    remote: connection ? isRemoteWorkspace(connection.workspace) : false,
    adminUrl: token ? adminUrl : '',
    token,
    signedIn: Boolean(token && adminUrl),
  };
}

export const errorText = (error: unknown) => errorMessageText(error) || 'Unknown error';
export const toastError = (error: unknown) => toast.error(errorText(error));

/** Shows a failed query once per distinct message. */
export function useErrorToast(error: unknown, prefix: string) {
  const last = useRef('');
  const message = error ? errorText(error).trim() : '';
  useEffect(() => {
    if (!message) {
      last.current = '';
      return;
    }
    const key = `${prefix}：${message}`;
    if (key === last.current) return;
    last.current = key;
    toast.error(prefix, {
      description: <div className="max-h-28 overflow-auto whitespace-pre-wrap break-all">{message}</div>,
      duration: 8000,
    });
  }, [message, prefix]);
}

export interface TabItem<T extends string> {
  id: T;
  label: string;
  count: number;
}

export function UnderlineTabs<T extends string>({ tabs, value, onChange }: { tabs: TabItem<T>[]; value: T; onChange: (id: T) => void }) {
  return (
    <div role="tablist" className="flex w-full gap-4 border-b border-border text-sm">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          role="tab"
          type="button"
          aria-selected={tab.id === value}
          onClick={() => onChange(tab.id)}
          className={cn('-mb-px border-b-2 border-transparent px-1 pb-2 text-muted-foreground', tab.id === value && 'border-primary font-medium text-foreground')}
        >
          {tab.label} <span className="text-xs">{tab.count}</span>
        </button>
      ))}
    </div>
  );
}

export interface CardShellProps {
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
export function CardShell({ icon, title, description, badges, footer, topBadge, onOpen, testId }: CardShellProps) {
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
      className="relative flex min-w-0 flex-col gap-2 rounded-lg border border-border bg-background p-3 text-left transition-shadow hover:shadow-md"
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

export function EmptyState({ title, description, action }: { title: string; description?: string; action?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed border-border p-8 text-center text-sm">
      <div className="font-medium">{title}</div>
      {description ? <div className="text-muted-foreground">{description}</div> : null}
      {action}
    </div>
  );
}

export function BusyOverlay({ label }: { label: string | null }) {
  if (!label) return null;
  return (
    <div className="pointer-events-none fixed bottom-6 right-6 z-40 flex items-center gap-2 rounded-md border border-border bg-background px-3 py-2 text-sm shadow" role="status">
      <InlineSpinner label={label} />
      {label}
    </div>
  );
}

export function SearchInput({ value, onChange, placeholder }: { value: string; onChange: (value: string) => void; placeholder: string }) {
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
