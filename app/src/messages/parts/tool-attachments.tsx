import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { hostBridge } from '@/core/bridge/host';
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord, type Props } from '@/workspace/events/stream-event';
import { toolImages } from './attachments';
import type { ImageRecord } from './image-record';
import { workspaceRootOf } from './local-paths';
import { MessageFileAttachment } from './message-file-attachment';
import { GuardedMessageImage } from './remote-image-placeholder';
import { ToolSection } from './tool-section';

export interface ToolAttachmentsProps {
  state: Props;
  completed: boolean;
  inline: boolean;
  workspaceConfig?: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

/** The images of a tool result and, once it completed, its attachments. */
export function ToolAttachments({ state, completed, inline, workspaceConfig, onPreviewImage }: ToolAttachmentsProps) {
  const bridge = hostBridge();
  const images = toolImages(state, { root: workspaceRootOf(workspaceConfig), toAssetUrl: bridge ? (path) => bridge.convertFileSrc(path) : undefined });
  const attachments = completed && Array.isArray(state.attachments) ? state.attachments.filter(isRecord) : [];
  return (
    <>
      {images.length ? (
        <ToolSection title="图片" inline={inline}>
          <div className="flex flex-wrap gap-2">
            {images.map((image) => (
              <GuardedMessageImage key={`${image.url}-${image.title}`} image={{ src: image.url, alt: image.alt, title: image.title }} testId="message-tool-image-preview" onPreviewImage={onPreviewImage} />
            ))}
          </div>
        </ToolSection>
      ) : null}
      {attachments.length ? (
        <ToolSection title="附件" inline={inline}>
          {attachments.map((attachment, index) => (
            <MessageFileAttachment key={index} part={{ id: `attachment-${index}`, type: 'file', ...attachment } as StreamPart} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage} />
          ))}
        </ToolSection>
      ) : null}
    </>
  );
}
