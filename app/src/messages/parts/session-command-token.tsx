import { Bot, FileText, Network, Sparkles, SquareTerminal, X } from 'lucide-react';
import { memo } from 'react';

const kinds = {
  agent: { icon: Bot, badge: 'Agent' },
  file: { icon: FileText, badge: 'File' },
  skill: { icon: Sparkles, badge: 'Skill' },
  mcp: { icon: Network, badge: 'MCP' },
} as const;
const command = { icon: SquareTerminal, badge: 'Command' };

export interface SessionCommandTokenProps {
  source: string | null | undefined;
  value: string;
  onRemove?(): void;
  removeLabel?: string;
}

/** A chip for a slash command, agent, file, skill or MCP mention. */
export const SessionCommandToken = memo(function SessionCommandToken({ source, value, onRemove, removeLabel = '移除命令' }: SessionCommandTokenProps) {
  const kind = kinds[(source ?? '').trim().toLowerCase() as keyof typeof kinds] ?? command;
  const Icon = kind.icon;
  return (
    <span data-testid="session-command-token" data-source={source ?? undefined} className="inline-flex max-w-full items-center gap-1.5 rounded-full border border-border bg-muted/60 py-0.5 pl-2 pr-1 text-xs">
      <Icon className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
      <span className="truncate font-mono">{value}</span>
      <span className="rounded-full bg-background px-1.5 text-[0.7rem] text-muted-foreground">{kind.badge}</span>
      {onRemove ? (
        <button type="button" aria-label={removeLabel} title={removeLabel} className="rounded-full p-0.5 hover:bg-accent" onClick={onRemove}>
          <X className="size-3" aria-hidden />
        </button>
      ) : null}
    </span>
  );
});
