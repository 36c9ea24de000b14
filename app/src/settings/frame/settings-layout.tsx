// The layout pieces every settings section is built from.
import { Folder, Link2 } from 'lucide-react';
import type { ReactNode } from 'react';

import { cn } from '@/lib/cn';

export function SettingsSection({ title, description, actions, children }: { title: ReactNode; description?: ReactNode; actions?: ReactNode; children?: ReactNode }) {
  return (
    <section className="flex flex-col gap-4 border-b border-border py-6 last:border-b-0">
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h2 className="text-base font-semibold">{title}</h2>
          {description ? <p className="mt-1 text-sm text-muted-foreground">{description}</p> : null}
        </div>
        {actions ? <div className="flex shrink-0 items-center gap-2">{actions}</div> : null}
      </div>
      {children}
    </section>
  );
}

export function SettingsSubsection({ title, description, actions }: { title: ReactNode; description?: ReactNode; actions?: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold">{title}</h3>
        {actions}
      </div>
      {description ? <p className="text-sm text-muted-foreground">{description}</p> : null}
    </div>
  );
}

export function SettingsFieldRow({ title, description, htmlFor }: { title: ReactNode; description?: ReactNode; htmlFor?: string }) {
  // The label keeps to one line and the hint wraps under it: a fixed label
  // column broke longer labels and cut hints off in the narrow grid columns.
  return (
    <div className="flex min-w-0 flex-col gap-0.5 text-sm">
      <label htmlFor={htmlFor} className="whitespace-nowrap font-medium">
        {title}
      </label>
      {description ? <span className="text-xs text-muted-foreground">{description}</span> : null}
    </div>
  );
}

/** A card of one topic: a title row with optional actions, then its rows. */
export function SettingsCard({ title, description, actions, children, className }: { title: ReactNode; description?: ReactNode; actions?: ReactNode; children?: ReactNode; className?: string }) {
  return (
    <div className={cn('flex flex-col gap-4 rounded-lg border border-border p-4', className)}>
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h3 className="text-sm font-semibold">{title}</h3>
          {description ? <p className="mt-1 text-sm text-muted-foreground">{description}</p> : null}
        </div>
        {actions ? <div className="flex shrink-0 flex-wrap items-center gap-2">{actions}</div> : null}
      </div>
      {children}
    </div>
  );
}

/** One setting of a card: its title and description on the left, its state and buttons on the right. */
export function SettingsRow({ title, description, children, footer, testId }: { title: ReactNode; description?: ReactNode; children?: ReactNode; footer?: ReactNode; testId?: string }) {
  return (
    <div className="flex flex-col gap-2 border-t border-border pt-3 first:border-t-0 first:pt-0" data-testid={testId}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0 flex-1">
          <div className="text-sm font-medium">{title}</div>
          {description ? <div className="mt-0.5 text-sm text-muted-foreground">{description}</div> : null}
        </div>
        {children ? <div className="flex shrink-0 flex-wrap items-center gap-2">{children}</div> : null}
      </div>
      {footer}
    </div>
  );
}

export function WorkspaceBindingNotice({ title, description }: { title: ReactNode; description?: ReactNode }) {
  return (
    <SettingsSection title={title} description={description}>
      <div className="flex flex-col gap-3 rounded-lg border border-dashed border-border p-6 text-sm" data-testid="workspace-binding-notice">
        <div className="font-medium">运行时绑定</div>
        <p className="text-muted-foreground">当前设置需要先绑定到一个具体工作区，再继续管理。</p>
        <ul className="flex flex-col gap-2 text-muted-foreground">
          <li className="flex items-center gap-2">
            <Folder className="size-4" aria-hidden />
            从左侧选择项目，将设置绑定到工作区。
          </li>
          <li className="flex items-center gap-2">
            <Link2 className="size-4" aria-hidden />
            也可以先连接远程运行时，再回到这里管理。
          </li>
        </ul>
      </div>
    </SettingsSection>
  );
}

/** Underline tabs: a full-width row with a bottom border, the active tab underlined in the primary colour; a tab may show a count after its label. */
export function SettingsTabs<T extends string>({ tabs, active, onChange }: { tabs: readonly { id: T; label: string; count?: number }[]; active: T; onChange: (id: T) => void }) {
  return (
    <div role="tablist" className="flex w-full gap-4 border-b border-border">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === active}
          data-state={tab.id === active ? 'active' : 'inactive'}
          onClick={() => onChange(tab.id)}
          className="-mb-px border-b-2 border-transparent px-1 pb-2 text-sm text-muted-foreground data-[state=active]:border-primary data-[state=active]:font-medium data-[state=active]:text-foreground"
        >
          {tab.label}
          {tab.count === undefined ? null : <span className="text-xs"> {tab.count}</span>}
        </button>
      ))}
    </div>
  );
}

/** A muted monospaced block of output text. */
export function OutputPanel({ title, text, testId }: { title: string; text: string; testId?: string }) {
  return (
    <div className="flex flex-col gap-1">
      <div className="text-xs font-medium text-muted-foreground">{title}</div>
      <pre className="max-h-48 overflow-auto whitespace-pre-wrap break-all rounded-md bg-muted p-2 font-mono text-xs" data-testid={testId}>
        {text}
      </pre>
    </div>
  );
}
