import { memo } from 'react';
import { PanelLeft, Search, X } from 'lucide-react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { cn } from '@/lib/cn';
import { requestSidebarToggle } from '@/lib/sidebar-toggle';
import { Button } from '@/ui/button';
import { Tooltip } from '@/ui/tooltip';
import { ConfiguredItemsBadges } from './configured-items-badges';

export interface SessionHeaderProps {
  title: string;
  workspaceConfig: WorkspaceConnection | null;
  /** Shown only with a session. */
  showSearchToggle: boolean;
  searchOpen: boolean;
  onToggleSearch(): void;
}

export const SessionHeader = memo(function SessionHeader({ title, workspaceConfig, showSearchToggle, searchOpen, onToggleSearch }: SessionHeaderProps) {
  return (
    <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-3">
      <Button variant="ghost" size="icon-sm" aria-label="展开或收起侧边栏" title="展开或收起侧边栏" onClick={() => requestSidebarToggle()}>
        <PanelLeft className="size-4" aria-hidden />
      </Button>
      <Tooltip label={title}>
        <h1 className="min-w-0 truncate text-sm font-medium" data-testid="session-title">
          {title}
        </h1>
      </Tooltip>
      <div className="ml-auto flex min-w-0 items-center gap-2">
        <ConfiguredItemsBadges workspaceConfig={workspaceConfig} />
        {showSearchToggle ? (
          <Button
            variant="ghost"
            size="sm"
            aria-pressed={searchOpen}
            data-state={searchOpen ? 'open' : 'closed'}
            className={cn(searchOpen && 'bg-accent text-accent-foreground')}
            onClick={onToggleSearch}
          >
            {searchOpen ? <X className="size-4" aria-hidden /> : <Search className="size-4" aria-hidden />}
            {searchOpen ? '关闭搜索' : '搜索'}
          </Button>
        ) : null}
      </div>
    </header>
  );
});
