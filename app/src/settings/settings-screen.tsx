import { Link } from '@tanstack/react-router';
import { Suspense } from 'react';

import { cn } from '@/lib/cn';
import { settingsSectionBodies } from './section-bodies';
import { normalizeSettingsSection, primarySettingsSections, secondarySettingsSections, settingsSections } from './settings-sections';

export function SettingsScreen({ section }: { section: string }) {
  const current = settingsSections[normalizeSettingsSection(section)];
  const Body = settingsSectionBodies[current.id];
  return (
    <div className="flex h-full" data-testid="settings-screen">
      <nav className="flex w-44 shrink-0 flex-col gap-1 border-r border-border p-3 text-sm">
        {[...primarySettingsSections, ...secondarySettingsSections].map((id) => (
          <Link key={id} to="/settings/$section" params={{ section: id }} className={cn('rounded px-2 py-1.5 hover:bg-accent', id === current.id && 'bg-accent font-medium')}>
            {settingsSections[id].navLabel}
          </Link>
        ))}
      </nav>
      <section className="flex-1 p-6">
        <h1 className="text-lg font-semibold">{current.label}</h1>
        <p className="mt-1 text-sm text-muted-foreground">{current.description}</p>
        {Body && (
          <Suspense fallback={null}>
            <Body />
          </Suspense>
        )}
      </section>
    </div>
  );
}
