import { KeyRound, Target, Wrench } from 'lucide-react';

import type { PermissionDescription } from './describe-permission';

const valueOrDash = (value: string) => value || '—';

/** The permission and its scope side by side. */
export function PermissionFacts({ description }: { description: PermissionDescription }) {
  const ScopeIcon = description.scopeLabel === '工具' ? Wrench : Target;
  return (
    <dl className="grid grid-cols-1 gap-2 text-sm sm:grid-cols-2">
      <div className="min-w-0 rounded-md bg-muted px-3 py-2">
        <dt className="flex items-center gap-1 text-xs text-muted-foreground">
          <KeyRound className="size-3.5" aria-hidden />
          权限
        </dt>
        <dd className="mt-1 truncate">
          <code className="font-mono text-xs">{valueOrDash(description.permissionLabel)}</code>
        </dd>
      </div>
      <div className="min-w-0 rounded-md bg-muted px-3 py-2">
        <dt className="flex items-center gap-1 text-xs text-muted-foreground">
          <ScopeIcon className="size-3.5" aria-hidden />
          {description.scopeLabel}
        </dt>
        <dd className="mt-1 break-all">
          <code className="font-mono text-xs">{valueOrDash(description.scopeValue)}</code>
        </dd>
      </div>
    </dl>
  );
}
