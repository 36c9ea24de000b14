// One collapsible line of like steps: status icon and summary, then each step.
import { ChevronRight } from 'lucide-react';
import { useState } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { cn } from '@/lib/cn';
import { isQuestionTool, MessagePartView, QuestionToolSummary, ToolDetails, type ImageRecord } from '@/messages/parts';
import type { AgentInfo } from '@/clients/prompts/session-actions';
import { ChunkStatusIcon } from './chunk-status-icon';
import { chunkDisplayStatus, describeStepPart, stepChunkStatus, summarizeStepChunk } from './step-describe';
import type { StepChunk as StepChunkRecord } from './timeline-blocks';
import { useTimelineHandlers } from './timeline-handlers';

export interface StepChunkProps {
  chunk: StepChunkRecord;
  messageId: string;
  streaming: boolean;
  showThinking: boolean;
  agents: readonly AgentInfo[];
  workspaceConfig: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

export function StepChunk({ chunk, messageId, streaming, showThinking, agents, workspaceConfig, onPreviewImage }: StepChunkProps) {
  const status = stepChunkStatus(chunk.parts);
  const [open, setOpen] = useState(status !== 'done');
  const { openSessionById } = useTimelineHandlers();
  return (
    <div data-testid="message-step-chunk" data-state={open ? 'open' : 'closed'} className="flex flex-col gap-1">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="flex min-w-0 items-center gap-2 text-left text-sm text-muted-foreground hover:text-foreground">
        <ChunkStatusIcon status={chunkDisplayStatus(status)} />
        <span className="min-w-0 flex-1 truncate">{summarizeStepChunk(chunk.parts)}</span>
        <ChevronRight className={cn('size-3.5 shrink-0 transition-transform', open && 'rotate-90')} aria-hidden />
      </button>
      {open ? (
        <div className="ml-2 flex flex-col gap-2 border-l border-border pl-4">
          {chunk.parts.map((part, index) => {
            if (isQuestionTool(part)) return <QuestionToolSummary key={part.id} part={part} />;
            if (part.type !== 'tool') {
              return (
                <MessagePartView key={part.id} agents={agents} partIndex={index} messageId={messageId} part={part} showThinking={showThinking} streaming={streaming} workspaceConfig={workspaceConfig} onOpenSessionById={openSessionById} onPreviewImage={onPreviewImage} />
              );
            }
            const detail = describeStepPart(part).detail;
            return (
              <div key={part.id} data-testid="message-step-tool" className="flex min-w-0 flex-col gap-1">
                {detail ? <p className="truncate font-mono text-xs text-muted-foreground">{detail}</p> : null}
                <ToolDetails part={part} density="inline" workspaceConfig={workspaceConfig} onOpenSessionById={openSessionById} onPreviewImage={onPreviewImage} />
              </div>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
