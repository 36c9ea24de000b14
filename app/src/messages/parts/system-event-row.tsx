import { memo } from 'react';

import type { StreamPart } from '@/workspace/events/message-folds';
import { trimmedText } from '@/workspace/events/stream-event';
import { recordOf } from '@/messages/timeline/text-utils';
import type { ChunkDisplayStatus } from '@/messages/timeline/step-describe';
import { MessageResponse } from './message-response';
import { StatusIcon } from './status-icon';

interface SystemEvent {
  header: string;
  status: ChunkDisplayStatus;
  body: string;
}

function systemEventOf(part: StreamPart): SystemEvent {
  if (part.type === 'retry') {
    const error = recordOf(part.error);
    const data = recordOf(error.data);
    const message = trimmedText(data.message) || '请求失败，正在重试。';
    return { header: '重试', status: 'in-progress', body: `重试第 ${String(part.attempt ?? '')} 次  \n${message}` };
  }
  return part.auto === true ? { header: '自动压缩', status: 'completed', body: '上下文已自动压缩' } : { header: '压缩', status: 'completed', body: '上下文已压缩' };
}

/** A retry or a context compaction, as an open card. */
export const SystemEventRow = memo(function SystemEventRow({ part }: { part: StreamPart }) {
  const event = systemEventOf(part);
  return (
    <div data-testid="message-system-event" className="my-1 rounded-md border border-border px-3 py-2 text-sm">
      <div className="flex items-center gap-2 font-medium">
        <StatusIcon status={event.status} />
        <span>{event.header}</span>
      </div>
      <div className="mt-1 text-muted-foreground">
        <MessageResponse>{event.body}</MessageResponse>
      </div>
    </div>
  );
});
