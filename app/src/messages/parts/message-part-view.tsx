import { memo, type ComponentType } from 'react';

import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { StreamPart } from '@/workspace/events/message-folds';
import { textOf } from '@/workspace/events/stream-event';
import { AgentCard } from './agent-card';
import { CheckpointMarker } from './checkpoint-marker';
import type { ImageRecord } from './image-record';
import { MessageFileAttachment } from './message-file-attachment';
import { PatchCommitCard } from './patch-commit-card';
import { ReasoningBlock } from './reasoning-block';
import { StreamingTextBlock } from './streaming-text-block';
import { SubtaskCard } from './subtask-card';
import { SystemEventRow } from './system-event-row';
import { ToolCallDisclosure } from './tool-call-disclosure';

export interface MessagePartViewProps {
  agents?: readonly AgentInfo[];
  partIndex: number;
  messageId: string;
  part: StreamPart;
  showThinking: boolean;
  streaming: boolean;
  workspaceConfig?: WorkspaceConnection | null;
  onOpenSessionById?(sessionId: string): void;
  onPreviewImage?(image: ImageRecord): void;
}

export type PartType = 'text' | 'reasoning' | 'file' | 'tool' | 'agent' | 'subtask' | 'patch' | 'snapshot' | 'retry' | 'compaction' | 'step-start' | 'step-finish';

const partKey = (props: MessagePartViewProps) => props.part.id || String(props.partIndex);
const none = () => null;

/** One renderer per part type; a type missing here is never drawn. */
const partRenderers: Record<PartType, ComponentType<MessagePartViewProps>> = {
  text: (props) => (
    <StreamingTextBlock
      text={textOf(props.part.text)}
      streamKey={`${props.messageId}:text:${partKey(props)}`}
      streaming={props.streaming}
      workspaceConfig={props.workspaceConfig}
      onPreviewImage={props.onPreviewImage}
    />
  ),
  reasoning: (props) =>
    props.showThinking ? <ReasoningBlock text={textOf(props.part.text)} streamKey={`${props.messageId}:reasoning:${partKey(props)}`} streaming={props.streaming} /> : null,
  file: (props) => <MessageFileAttachment part={props.part} workspaceConfig={props.workspaceConfig} onPreviewImage={props.onPreviewImage} />,
  tool: (props) => (
    <ToolCallDisclosure part={props.part} workspaceConfig={props.workspaceConfig} onOpenSessionById={props.onOpenSessionById} onPreviewImage={props.onPreviewImage} />
  ),
  agent: (props) => <AgentCard part={props.part} agents={props.agents} />,
  subtask: (props) => <SubtaskCard part={props.part} />,
  patch: (props) => <PatchCommitCard part={props.part} />,
  snapshot: (props) => <CheckpointMarker part={props.part} />,
  retry: (props) => <SystemEventRow part={props.part} />,
  compaction: (props) => <SystemEventRow part={props.part} />,
  'step-start': none,
  'step-finish': none,
};

const isPartType = (type: unknown): type is PartType => typeof type === 'string' && Object.hasOwn(partRenderers, type);

/** Draws one part of a message through the renderer of its type. */
export const MessagePartView = memo(function MessagePartView(props: MessagePartViewProps) {
  if (!isPartType(props.part.type)) return null;
  const Renderer = partRenderers[props.part.type];
  return <Renderer {...props} />;
});
