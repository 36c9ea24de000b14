import { Bot, ChevronRight, Wrench } from 'lucide-react';
import { memo } from 'react';

import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { StreamPart } from '@/workspace/events/message-folds';
import { Badge } from '@/ui/badge';
import { agentCardRecord } from './agent-card-record';
import { CodeBlock } from './code-block';
import { MessageResponse } from './message-response';

/** The agent a message names, described from the workspace's agent list. */
export const AgentCard = memo(function AgentCard({ part, agents = [] }: { part: StreamPart; agents?: readonly AgentInfo[] }) {
  const agent = agentCardRecord(part, agents);
  return (
    <div data-testid="message-agent-card" className="my-1 flex flex-col gap-2 rounded-md border border-border px-3 py-2 text-sm">
      <div className="flex items-center gap-2">
        <Bot className="size-4 text-muted-foreground" aria-hidden />
        <span className="font-medium">{agent.name}</span>
        {agent.model ? <Badge variant="secondary">{agent.model}</Badge> : null}
      </div>
      {agent.description ? <p className="text-muted-foreground">{agent.description}</p> : null}
      {agent.instructions ? (
        <div>
          <div className="text-xs font-medium text-muted-foreground">Instructions</div>
          <MessageResponse>{agent.instructions}</MessageResponse>
        </div>
      ) : null}
      {agent.tools.length ? (
        <div className="flex flex-col gap-1">
          <div className="text-xs font-medium text-muted-foreground">Tools</div>
          {agent.tools.map((tool) => (
            <details key={tool.key} className="group/tool rounded border border-border/60 px-2 py-1">
              <summary className="flex cursor-pointer list-none items-center gap-1.5">
                <ChevronRight className="size-3 transition-transform group-open/tool:rotate-90" aria-hidden />
                <Wrench className="size-3 text-muted-foreground" aria-hidden />
                <span className="font-mono text-xs">{tool.name}</span>
                <span className="text-xs text-muted-foreground">{tool.description}</span>
              </summary>
              <CodeBlock code={JSON.stringify(tool.schema, null, 2)} language="json" />
            </details>
          ))}
        </div>
      ) : null}
    </div>
  );
});
