import { Bot, Puzzle, Server, type LucideIcon } from 'lucide-react';
import { memo } from 'react';

import { DeferredPopover } from '@/ui/deferred-popover';
import type { ConfiguredItemGroup, ConfiguredItemKind } from './configured-items';

const icons: Record<ConfiguredItemKind, LucideIcon> = { skill: Puzzle, mcp: Server, agent: Bot };

/** One kind's pill; clicking lists its names in a popover. */
export const ConfiguredItemBadge = memo(function ConfiguredItemBadge({ group }: { group: ConfiguredItemGroup }) {
  const Icon = icons[group.kind];
  const count = group.names.length;
  return (
    <DeferredPopover
      label={`${group.label}: ${count} 个，点击查看列表`}
      data={{ 'data-kind': group.kind }}
      className="inline-flex h-6 shrink-0 items-center gap-1 rounded-full border border-border px-2 text-xs text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      trigger={
        <>
          <Icon className="size-3.5" aria-hidden />
          <span>{group.label}</span>
          <span className="tabular-nums">{count}</span>
        </>
      }
    >
      {({ PopoverContent, PopoverDescription, PopoverTitle }) => (
        <PopoverContent align="start" sideOffset={6}>
          <PopoverTitle className="text-sm font-medium">{group.label}</PopoverTitle>
          <PopoverDescription className="mt-0.5 text-xs text-muted-foreground">已配置 {count} 项</PopoverDescription>
          <ul className="mt-2 max-h-60 overflow-y-auto">
            {group.names.map((name) => (
              <li key={name} className="flex items-center gap-2 rounded px-1.5 py-1">
                <Icon className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
                <span className="truncate">{name}</span>
              </li>
            ))}
          </ul>
        </PopoverContent>
      )}
    </DeferredPopover>
  );
});
