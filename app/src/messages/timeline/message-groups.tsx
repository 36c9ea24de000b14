// The groups of one message in order: steps, merged text, standalone parts.
import { MessagePartView, StreamingTextBlock, UserTextBlock } from '@/messages/parts';
import { MessageStepGroup } from './message-step-group';
import type { TimelineMessage } from './message-plans';
import type { TimelineRowProps } from './row-props';
import type { PartGroup } from './timeline-blocks';
import { useTimelineHandlers } from './timeline-handlers';

export interface MessageGroupsProps extends Pick<TimelineRowProps, 'showThinking' | 'agents' | 'workspaceConfig' | 'onPreviewImage'> {
  message: TimelineMessage;
  groups: readonly PartGroup[];
  streaming: boolean;
}

export function MessageGroups({ message, groups, streaming, showThinking, agents, workspaceConfig, onPreviewImage }: MessageGroupsProps) {
  const { openSessionById } = useTimelineHandlers();
  const id = message.info.id;
  return (
    <>
      {groups.map((group, index) => {
        if (group.kind === 'steps') {
          return <MessageStepGroup key={group.id} group={group} messageId={id} streaming={streaming} showThinking={showThinking} agents={agents} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage} />;
        }
        if (group.mode === 'grouped-text' && message.info.role === 'user') {
          return <UserTextBlock key={`${id}:text-group:${index}`} messageId={id} text={group.textValue} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage} />;
        }
        if (group.mode === 'grouped-text') {
          const streamKey = `${id}:text-group:${index}`;
          return <StreamingTextBlock key={streamKey} text={group.textValue} streamKey={streamKey} streaming={streaming} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage} />;
        }
        const partIndex = message.parts.indexOf(group.part);
        return (
          <MessagePartView
            key={`${id}-part-${group.part.id || index}`}
            agents={agents}
            partIndex={partIndex < 0 ? index : partIndex}
            messageId={id}
            part={group.part}
            showThinking={showThinking}
            streaming={streaming}
            workspaceConfig={workspaceConfig}
            onOpenSessionById={openSessionById}
            onPreviewImage={onPreviewImage}
          />
        );
      })}
    </>
  );
}
