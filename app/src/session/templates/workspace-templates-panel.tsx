// The empty page's list of a workspace's template sessions and starters.
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import type { WorkspaceBlueprint } from './blueprint';
import { openTemplateText, readyCountText, starterBadge, starterDescription, starterTitle, templateCountText, templateMessagesText, templateSessionTitle, templateTexts as t } from './template-texts';

export interface WorkspaceTemplatesPanelProps {
  blueprint: WorkspaceBlueprint;
  busy: boolean;
  materializedSessionIds: Map<string, string>;
  onMaterialize: () => void;
  onOpenSession: (sessionId: string) => void;
  onRunStarter: (starterId: string) => void;
}

export function WorkspaceTemplatesPanel({ blueprint, busy, materializedSessionIds, onMaterialize, onOpenSession, onRunStarter }: WorkspaceTemplatesPanelProps) {
  const sessions = blueprint.sessions ?? [];
  const starters = blueprint.emptyState?.starters ?? [];
  const prepared = sessions.filter((session) => materializedSessionIds.has(session.id)).length;
  return (
    <section className="rounded-xl border border-border bg-background/60 p-4 text-sm" data-testid="workspace-templates-panel">
      <div className="flex items-baseline gap-2">
        <h2 className="text-base font-semibold">{blueprint.emptyState?.title ?? t.heading}</h2>
        <span className="text-xs text-muted-foreground">{readyCountText(prepared, sessions.length)}</span>
      </div>
      <p className="mt-1 text-xs text-muted-foreground">{blueprint.emptyState?.body ?? t.body}</p>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        {prepared > 0 ? <Badge variant="secondary">{t.prepared}</Badge> : null}
        <Badge variant="outline">{templateCountText(sessions.length)}</Badge>
        <Button size="sm" variant="outline" className="ml-auto" disabled={busy} onClick={onMaterialize}>
          {busy ? t.preparing : t.prepare}
        </Button>
      </div>
      {starters.length ? (
        <ul className="mt-3 grid gap-2" aria-label={t.starters}>
          {starters.map((starter, index) => (
            <li key={starter.id} className="flex items-center gap-3 rounded-lg border border-border px-3 py-2" data-starter-id={starter.id}>
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2">
                  <span className="truncate font-medium">{starterTitle(starter, index + 1)}</span>
                  <Badge variant="outline">{starterBadge(starter)}</Badge>
                </div>
                <p className="truncate text-xs text-muted-foreground">{starterDescription(starter)}</p>
              </div>
              <Button size="sm" disabled={busy} onClick={() => onRunStarter(starter.id)}>
                {t.run}
              </Button>
            </li>
          ))}
        </ul>
      ) : null}
      <ul className="mt-3 grid gap-2" aria-label={t.sessions}>
        {sessions.map((session, index) => {
          const sessionId = materializedSessionIds.get(session.id);
          return (
            <li key={session.id} className="flex items-center gap-3 rounded-lg border border-border px-3 py-2" data-template-id={session.id} data-ready={Boolean(sessionId)}>
              <div className="min-w-0 flex-1">
                <span className="block truncate font-medium">{templateSessionTitle(session.title, index + 1)}</span>
                <span className="text-xs text-muted-foreground">{templateMessagesText(session.messages.length)}</span>
              </div>
              {session.openOnFirstLoad ? <Badge variant="outline">{t.opensOnFirstLoad}</Badge> : null}
              <Badge variant={sessionId ? 'secondary' : 'outline'}>{sessionId ? t.ready : t.pending}</Badge>
              {sessionId ? (
                <Button size="sm" variant="outline" onClick={() => onOpenSession(sessionId)}>
                  {openTemplateText(session.title, index + 1)}
                </Button>
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
