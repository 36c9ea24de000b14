// A group of steps cut into chunks: reasoning as one block, question calls
// as their summaries, anything else as a collapsible line of like steps.
import { memo, useMemo } from 'react';

import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { isQuestionTool, QuestionToolSummary, ReasoningBlock, type ImageRecord } from '@/messages/parts';
import { trimmedText } from '@/workspace/events/stream-event';
import { StepChunk } from './step-chunk';
import { chunkStepParts, type StepsGroup } from './timeline-blocks';

export interface MessageStepGroupProps {
  group: StepsGroup;
  messageId: string;
  streaming: boolean;
  showThinking: boolean;
  agents: readonly AgentInfo[];
  workspaceConfig: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

const reasoningText = (parts: StepsGroup['parts']) =>
  parts
    .map((p) => trimmedText(p.text))
    .filter(Boolean)
    .join('\n\n');

export const MessageStepGroup = memo(function MessageStepGroup(props: MessageStepGroupProps) {
  const { group, messageId, streaming } = props;
  const chunks = useMemo(() => chunkStepParts(group.parts, group.id, group.mode), [group]);
  return (
    <div data-testid="message-step-group" className="flex flex-col gap-2">
      {chunks.map((chunk) => {
        if (chunk.parts.every((p) => p.type === 'reasoning')) {
          return (
            <div key={chunk.id} data-testid="message-reasoning-chunk">
              <ReasoningBlock text={reasoningText(chunk.parts)} streamKey={`${messageId}:reasoning-chunk:${chunk.id}`} streaming={streaming} />
            </div>
          );
        }
        if (chunk.parts.every(isQuestionTool)) {
          return (
            <div key={chunk.id} data-testid="message-question-tool-chunk" className="flex flex-col gap-2">
              {chunk.parts.map((part) => (
                <QuestionToolSummary key={part.id} part={part} />
              ))}
            </div>
          );
        }
        return <StepChunk key={chunk.id} chunk={chunk} {...props} />;
      })}
    </div>
  );
});
