import { Clock3, Grid3x3, Search, SquarePen, type LucideIcon } from 'lucide-react';

import { cn } from '@/lib/cn';

export interface SidebarPrimaryActionsProps {
  canCreateSession: boolean;
  newSessionActive: boolean;
  settingsSection: string | null;
  onNewSession: () => void;
  onSearch: () => void;
  onOpenSection: (section: 'extensions' | 'automations') => void;
}

function PrimaryButton({ label, icon: Icon, active, disabled, onClick }: { label: string; icon: LucideIcon; active?: boolean; disabled?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      data-active={active || undefined}
      className={cn('flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-sm hover:bg-accent disabled:opacity-50', active && 'bg-accent font-medium')}
    >
      <Icon className="size-4" aria-hidden />
      {label}
    </button>
  );
}

export function SidebarPrimaryActions(props: SidebarPrimaryActionsProps) {
  const section = props.settingsSection;
  return (
    <nav className="flex flex-col gap-0.5 px-2">
      <PrimaryButton label="新建会话" icon={SquarePen} disabled={!props.canCreateSession} active={props.newSessionActive} onClick={props.onNewSession} />
      <PrimaryButton label="搜索" icon={Search} onClick={props.onSearch} />
      <PrimaryButton label="技能和应用" icon={Grid3x3} active={section === 'extensions' || section === 'skills'} onClick={() => props.onOpenSection('extensions')} />
      <PrimaryButton label="自动化" icon={Clock3} active={section === 'automations'} onClick={() => props.onOpenSection('automations')} />
    </nav>
  );
}
