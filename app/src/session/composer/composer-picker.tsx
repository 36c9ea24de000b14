import { memo, useEffect, useRef, type RefObject } from 'react';

import { Badge } from '@/ui/badge';
import { cn } from '@/lib/cn';
import { pickerItemBadge, type PickerGroup, type PickerItem } from './picker-items';

export interface ComposerPickerProps {
  groups: PickerGroup[];
  activeItem: PickerItem | null;
  emptyText: string;
  listRef: RefObject<HTMLDivElement | null>;
  onPick: (item: PickerItem) => void;
}

/** The slash and mention pop-up above the text field. Clicks keep the field's focus. */
export const ComposerPicker = memo(function ComposerPicker({ groups, activeItem, emptyText, listRef, onPick }: ComposerPickerProps) {
  const activeRef = useRef<HTMLDivElement>(null);
  useEffect(() => activeRef.current?.scrollIntoView?.({ block: 'nearest' }), [activeItem]);
  return (
    <div
      ref={listRef}
      role="listbox"
      aria-label="选择项"
      className="absolute inset-x-0 bottom-full z-40 mb-2 max-h-72 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-md"
    >
      {groups.length === 0 ? <div className="px-2 py-3 text-center text-muted-foreground">{emptyText}</div> : null}
      {groups.map((group) => (
        <div key={group.heading} role="group" aria-label={group.heading}>
          <div className="px-2 pb-1 pt-2 text-xs font-medium text-muted-foreground">{group.heading}</div>
          {group.items.map((item) => {
            const active = item === activeItem;
            return (
              <div
                key={item.id}
                ref={active ? activeRef : undefined}
                role="option"
                aria-selected={active}
                data-active={active || undefined}
                className={cn('flex cursor-pointer items-center gap-2 rounded px-2 py-1.5', active && 'bg-accent text-accent-foreground')}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => onPick(item)}
              >
                <span className="truncate font-medium">{item.label}</span>
                <span className="min-w-0 flex-1 truncate text-xs text-muted-foreground">{item.meta}</span>
                <Badge variant="secondary">{pickerItemBadge[item.kind]}</Badge>
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
});
