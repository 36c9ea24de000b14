import { memo } from 'react';

import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord, trimmedText } from '@/workspace/events/stream-event';
import { StatusIcon } from './status-icon';

/** A sub-agent task handed off by the run. */
export const SubtaskCard = memo(function SubtaskCard({ part }: { part: StreamPart }) {
  const agent = trimmedText(part.agent).replace(/^@/, '') || 'agent';
  const description = trimmedText(part.description);
  const prompt = trimmedText(part.prompt);
  const model = isRecord(part.model) && (trimmedText(part.model.providerID) || trimmedText(part.model.modelID)) ? `${trimmedText(part.model.providerID)}/${trimmedText(part.model.modelID)}` : '';
  const command = trimmedText(part.command);
  return (
    <div data-testid="message-subtask-card" className="my-1 flex flex-col gap-1 rounded-md border border-border px-3 py-2 text-sm">
      <div className="flex items-center gap-2 font-medium">
        <StatusIcon status="in-progress" />
        <span>{`@${agent}`}</span>
      </div>
      {description ? <p className="rounded bg-muted px-2 py-1">{description}</p> : null}
      {prompt && prompt !== description ? <p className="whitespace-pre-wrap text-muted-foreground">{prompt}</p> : null}
      {model ? <p className="font-mono text-xs text-muted-foreground">{model}</p> : null}
      {command ? <p className="font-mono text-xs text-muted-foreground">{command}</p> : null}
    </div>
  );
});
