import { Command } from 'cmdk';
import { Archive, ArrowLeft, KeyRound, MessageSquare, PencilLine, Plus, Search, SlidersHorizontal, type LucideIcon } from 'lucide-react';
import { useMemo } from 'react';

import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { filterPaletteItems, type PaletteItem, type PaletteMode } from './palette-items';

const ACTION_ICONS: Record<string, LucideIcon> = {
  'action:new-session': Plus,
  'action:rename-session': PencilLine,
  'action:compact-session': Archive,
  'action:sessions': Search,
  'action:model': SlidersHorizontal,
  'action:provider': KeyRound,
};

/** Rows drawn at most; the counts still report every match, typing narrows the rest. */
export const PALETTE_RENDER_LIMIT = 200;

const timeFormat = new Intl.DateTimeFormat('zh-CN', { month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

export interface CommandPaletteProps {
  open: boolean;
  mode: PaletteMode;
  query: string;
  items: PaletteItem[];
  /** Sessions search: what is still read and which workspaces cannot be searched. */
  note?: string | null;
  onOpenChange: (open: boolean) => void;
  onQueryChange: (query: string) => void;
  onBackToRoot: () => void;
  onChoose: (item: PaletteItem) => void;
}

function PaletteRow({ item, onChoose }: { item: PaletteItem; onChoose: (item: PaletteItem) => void }) {
  const Icon = item.kind === 'session' ? MessageSquare : (ACTION_ICONS[item.id] ?? Search);
  const meta = item.kind === 'session' ? (item.updatedAt ? timeFormat.format(new Date(item.updatedAt)) : '') : item.meta;
  return (
    <Command.Item
      value={item.id}
      disabled={item.kind === 'action' && item.disabled}
      onSelect={() => onChoose(item)}
      className="flex cursor-default items-center gap-3 rounded-md px-2 py-2 data-[selected=true]:bg-accent data-[disabled=true]:opacity-50"
    >
      <span className="flex size-8 shrink-0 items-center justify-center rounded-md border border-border">
        <Icon className="size-4" aria-hidden />
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-sm">{item.title}</span>
        {item.detail ? <span className="truncate text-xs text-muted-foreground">{item.detail}</span> : null}
      </span>
      <span className="shrink-0 text-xs text-muted-foreground">{meta}</span>
    </Command.Item>
  );
}

export function CommandPalette({ open, mode, query, items, note = null, onOpenChange, onQueryChange, onBackToRoot, onChoose }: CommandPaletteProps) {
  const shown = useMemo(() => filterPaletteItems(items, query), [items, query]);
  const title = mode === 'root' ? '快捷操作' : '搜索会话';
  const description =
    mode === 'root'
      ? shown.length > 0 ? `${shown.length} 个可用操作` : '查找会话、模型和提供方操作'
      : shown.length > 0 ? `${shown.length} 个会话匹配当前条件` : '按会话标题或工作区快速跳转';
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      {open ? (
        <DialogContent showClose={false} className="top-[72px] max-w-[min(720px,calc(100vw-2rem))] translate-y-0 p-0" data-testid="command-palette">
          <Command shouldFilter={false} loop label={title}>
            <div className="flex items-start justify-between gap-3 border-b border-border px-4 pb-2 pt-3">
              <div>
                <DialogTitle className="text-sm font-semibold">{title}</DialogTitle>
                <DialogDescription className="text-xs text-muted-foreground">{description}</DialogDescription>
              </div>
              {mode === 'root' ? (
                <span className="hidden items-center gap-1 text-xs text-muted-foreground sm:flex">
                  <kbd className="rounded border border-border px-1">Esc</kbd>关闭
                </span>
              ) : (
                <button type="button" aria-label="返回快捷操作" className="flex items-center gap-1 rounded px-2 py-1 text-xs hover:bg-accent" onClick={onBackToRoot}>
                  <ArrowLeft className="size-3.5" aria-hidden />
                  操作
                </button>
              )}
            </div>
            <Command.Input
              autoFocus
              value={query}
              onValueChange={onQueryChange}
              placeholder={mode === 'root' ? '搜索操作...' : '搜索会话或工作区...'}
              className="w-full border-b border-border bg-transparent px-4 py-2.5 text-sm outline-none"
            />
            <Command.List className="max-h-[50vh] overflow-y-auto p-2">
              {shown.length === 0 ? (
                <div className="flex flex-col items-center gap-1 py-8 text-center">
                  <span className="text-sm">没有匹配项</span>
                  <span className="text-xs text-muted-foreground">试试更短的关键词，或按 Esc 关闭搜索。</span>
                </div>
              ) : (
                <Command.Group heading={title} className="[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:text-muted-foreground">
                  {shown.slice(0, PALETTE_RENDER_LIMIT).map((item) => (
                    <PaletteRow key={item.id} item={item} onChoose={onChoose} />
                  ))}
                </Command.Group>
              )}
            </Command.List>
            {mode === 'root' ? (
              <div className="border-t border-border px-4 py-2 text-xs text-muted-foreground">
                提示：选择“搜索会话”后可按会话标题或工作区跳转。
              </div>
            ) : note ? (
              <div className="border-t border-border px-4 py-2 text-xs text-muted-foreground" data-testid="palette-sessions-note">
                {note}
              </div>
            ) : null}
          </Command>
        </DialogContent>
      ) : null}
    </Dialog>
  );
}
