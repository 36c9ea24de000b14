import { Sparkles, Store } from 'lucide-react';
import { memo } from 'react';

import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { Popover, PopoverContent, PopoverTrigger } from '@/ui/popover';
import { SettingsItemCard } from '../frame/settings-cards';
import { categoryParts, type AnnotatedMarketSkill, type InstalledSkill } from './skill-model';

export function CategoryBadges({ category, market = false }: { category: string; market?: boolean }) {
  const parts = categoryParts(category, market);
  if (parts.length === 0) return null;
  return (
    <>
      <Badge variant="outline">{parts.slice(0, 2).join(', ')}</Badge>
      {parts.length > 2 ? (
        <Popover>
          <PopoverTrigger className="rounded-md border border-border px-1.5 py-0.5 text-xs">+{parts.length - 2}</PopoverTrigger>
          <PopoverContent className="text-xs">
            <div className="mb-1 font-medium">全部分类</div>
            {parts.join(', ')}
          </PopoverContent>
        </Popover>
      ) : null}
    </>
  );
}

export interface InstalledCardProps {
  skill: InstalledSkill;
  manageable: boolean;
  canSync: boolean;
  onOpen: (skill: InstalledSkill) => void;
  onSync: (skill: InstalledSkill) => void;
  onDelete: (skill: InstalledSkill) => void;
}

export const InstalledSkillCard = memo(function InstalledSkillCard({ skill, manageable, canSync, onOpen, onSync, onDelete }: InstalledCardProps) {
  return (
    <SettingsItemCard
      testId="installed-skill-card"
      icon={<Sparkles className="size-4" />}
      title={skill.name}
      description={skill.description || '没有可用描述。'}
      onOpen={() => onOpen(skill)}
      badges={
        skill.category || skill.trigger ? (
          <>
            <CategoryBadges category={skill.category} />
            {skill.trigger ? <Badge variant="secondary">{skill.trigger}</Badge> : null}
          </>
        ) : undefined
      }
      footer={
        manageable ? (
          <>
            {canSync ? (
              <Button size="sm" variant="outline" onClick={() => onSync(skill)}>
                {skill.scope === 'project' ? '同步最新到全局' : '同步最新到工作区'}
              </Button>
            ) : null}
            <Button size="sm" variant="ghost" onClick={() => onDelete(skill)}>
              删除 {skill.name}
            </Button>
          </>
        ) : undefined
      }
    />
  );
});

export interface MarketCardProps {
  skill: AnnotatedMarketSkill;
  manageable: boolean;
  onOpen: (skill: AnnotatedMarketSkill) => void;
  onInstall: (skill: AnnotatedMarketSkill) => void;
}

export const MarketSkillCard = memo(function MarketSkillCard({ skill, manageable, onOpen, onInstall }: MarketCardProps) {
  return (
    <SettingsItemCard
      testId="market-skill-card"
      icon={<Store className="size-4" />}
      title={skill.name}
      description={skill.description || '没有可用描述。'}
      onOpen={() => onOpen(skill)}
      topBadge={skill.installed ? <Badge variant="secondary">已安装</Badge> : null}
      badges={
        <>
          <CategoryBadges category={skill.category} market />
          <Badge variant="secondary">{skill.installCount} 次安装</Badge>
          {skill.latestVersion ? <Badge variant="outline">v{skill.latestVersion}</Badge> : null}
        </>
      }
      footer={
        <Button size="sm" variant="outline" disabled={!manageable} onClick={() => onInstall(skill)}>
          {skill.installed ? `更新 ${skill.name} 到工作区` : `安装 ${skill.name}`}
        </Button>
      }
    />
  );
});
