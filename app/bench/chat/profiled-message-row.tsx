// Stands in for the timeline's message-row module on the bench page: each row
// is wrapped in a <Profiler> named by its row key. The wrapper is memo over
// the same props, so it renders exactly when the row's own memo would.
import { memo, Profiler } from 'react';
import { MessageRow as Row, type MessageRowProps } from '../../src/messages/timeline/message-row';
import { onRowRender } from './render-counts';

export type { MessageRowProps };

export const MessageRow = memo(function ProfiledMessageRow(props: MessageRowProps) {
  return (
    <Profiler id={`m:${props.block.messageId}`} onRender={onRowRender}>
      <Row {...props} />
    </Profiler>
  );
});
