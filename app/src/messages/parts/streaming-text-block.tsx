import { memo } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { useSmoothStreamingText } from '@/messages/streaming/use-smooth-streaming-text';
import type { ImageRecord } from './image-record';
import { MessageResponse } from './message-response';

export interface StreamingTextBlockProps {
  text: string;
  streamKey: string;
  streaming: boolean;
  workspaceConfig?: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

/** An answer's text, revealed evenly while it streams and drawn as markdown. */
export const StreamingTextBlock = memo(function StreamingTextBlock({ text, streamKey, streaming, workspaceConfig, onPreviewImage }: StreamingTextBlockProps) {
  const shown = useSmoothStreamingText(text, { sourceKey: streamKey, streaming });
  if (!shown.trim()) return null;
  return (
    <div data-testid="message-text-block">
      <MessageResponse streaming={streaming} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage}>
        {shown}
      </MessageResponse>
    </div>
  );
});
