import { Link } from '@tanstack/react-router';
import { Bot, Boxes, MessageSquareMore, RotateCcw, Settings2, SlidersHorizontal, Sparkles, type LucideIcon } from 'lucide-react';

import { cn } from '@/lib/cn';
import { primarySettingsSections, secondarySettingsSections, settingsSections, type SettingsSection, type SettingsSectionId } from './settings-sections';

const ICONS: Record<SettingsSection['icon'], LucideIcon> = {
  'settings-2': Settings2,
  bot: Bot,
  sparkles: Sparkles,
  boxes: Boxes,
  'message-square-more': MessageSquareMore,
  'sliders-horizontal': SlidersHorizontal,
  'rotate-ccw': RotateCcw,
};

const GROUPS: { title: string; ids: SettingsSectionId[] }[] = [
  { title: '工作区', ids: primarySettingsSections },
  { title: '全局', ids: secondarySettingsSections },
];

export function SettingsNav({ active }: { active: SettingsSectionId }) {
  return (
    <nav className="flex w-48 shrink-0 flex-col gap-4 border-r border-border p-3 text-sm" aria-label="设置分区" data-testid="settings-nav">
      {GROUPS.map((group) => (
        <div key={group.title} className="flex flex-col gap-0.5">
          <div className="px-2 pb-1 text-xs font-medium text-muted-foreground">{group.title}</div>
          {group.ids.map((id) => {
            const Icon = ICONS[settingsSections[id].icon];
            const current = id === active;
            return (
              <Link
                key={id}
                to="/settings/$section"
                params={{ section: id }}
                data-section={id}
                data-active={current || undefined}
                aria-current={current ? 'page' : undefined}
                className={cn('flex items-center gap-2 rounded-md px-2 py-1.5 hover:bg-accent', current && 'bg-accent font-medium')}
              >
                <Icon className="size-4" aria-hidden />
                {settingsSections[id].navLabel}
              </Link>
            );
          })}
        </div>
      ))}
    </nav>
  );
}
