import { Ellipsis, MessageSquare, Pencil, Trash2 } from 'lucide-react';
import { memo } from 'react';

import type { OpencodeSession } from '@/clients/opencode/sessions';
import { cn } from '@/lib/cn';
import { sessionListTitle } from '@/lib/session-title';
import { DeferredMenu } from '@/ui/deferred-menu';
import { Tooltip } from '@/ui/tooltip';
import { SessionStatusIndicator } from './session-status-indicator';

export interface SidebarSessionItemProps {
  session: OpencodeSession;
  status: string | undefined;
  activeTree: boolean;
  isActive: boolean;
  onOpen: (session: OpencodeSession) => void;
  onRename: (session: OpencodeSession) => void;
  onDelete: (session: OpencodeSession) => void;
}

export const SidebarSessionItem = memo(function SidebarSessionItem({ session, status, activeTree, isActive, onOpen, onRename, onDelete }: SidebarSessionItemProps) {
  const title = sessionListTitle(session);
  return (
    <div className={cn('group flex items-center rounded-md pr-1 hover:bg-accent', isActive && 'bg-accent font-medium')} data-active={isActive || undefined}>
      <Tooltip label={title} delay={2000}>
        <button type="button" className="flex min-w-0 flex-1 items-center gap-2 px-2 py-1 text-left text-sm" onClick={() => onOpen(session)}>
          <span className="flex w-3.5 justify-center">
            <SessionStatusIndicator status={status} active={activeTree} />
          </span>
          <span className="truncate">{title}</span>
        </button>
      </Tooltip>
      <DeferredMenu
        label="会话操作"
        className="rounded p-1 opacity-0 hover:bg-background group-hover:opacity-100 focus-visible:opacity-100"
        trigger={<Ellipsis className="size-3.5" aria-hidden />}
      >
        {({ MenuContent, MenuItem, MenuSeparator }) => (
          <MenuContent align="end">
            <MenuItem onClick={() => onOpen(session)}>
              <MessageSquare aria-hidden />
              打开会话
            </MenuItem>
            <MenuItem onClick={() => onRename(session)}>
              <Pencil aria-hidden />
              重命名
            </MenuItem>
            <MenuSeparator />
            <MenuItem destructive onClick={() => onDelete(session)}>
              <Trash2 aria-hidden />
              删除
            </MenuItem>
          </MenuContent>
        )}
      </DeferredMenu>
    </div>
  );
});
