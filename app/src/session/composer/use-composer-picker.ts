import { useEffect, useMemo, useState } from 'react';

import { buildMentionPickerItems, buildSlashPickerItems, groupPickerItems, type PickerItem } from './picker-items';
import type { PickerTrigger } from './picker-trigger';
import type { ComposerData } from './use-composer-data';

export const pickerEmptyText = (trigger: PickerTrigger | null, data: ComposerData) => {
  if (trigger?.kind === 'mention' && data.filesLoading) return '正在搜索文件...';
  if (trigger?.kind === 'slash' && data.commandsLoading) return '正在加载命令...';
  return '未找到匹配项。';
};

/** The open picker's items in display order (grouped) and its active index. */
export function useComposerPicker(trigger: PickerTrigger | null, data: ComposerData, recentFiles: readonly string[]) {
  const groups = useMemo(() => {
    if (!trigger) return [];
    const items =
      trigger.kind === 'slash'
        ? buildSlashPickerItems(data.commands, trigger.query)
        : buildMentionPickerItems({ agents: data.agents, recentFiles, searchFiles: data.files, query: trigger.query });
    return groupPickerItems(items);
  }, [trigger, data.commands, data.agents, data.files, recentFiles]);
  const items = useMemo<PickerItem[]>(() => groups.flatMap((group) => group.items), [groups]);
  const [activeIndex, setActiveIndex] = useState(0);
  useEffect(() => setActiveIndex(0), [items.length, trigger?.kind, trigger?.query]);
  const active = Math.min(activeIndex, Math.max(items.length - 1, 0));
  return { groups, items, activeIndex: active, activeItem: items[active] ?? null, setActiveIndex, emptyText: pickerEmptyText(trigger, data) };
}
