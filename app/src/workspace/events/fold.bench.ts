// 10,000 stream events of a streaming reply (deltas with a snapshot every 50)
// queued in one task, coalesced and folded into the query cache in one flush.
// Run: npx vitest bench --run src/workspace/events
import { QueryClient } from '@tanstack/react-query';
import { bench, describe } from 'vitest';
import { messagesPageQueryKey } from '../../clients/queries/keys';
import type { WorkspaceConnection } from '../../clients/workspace-connection';
import { applyStreamEvent } from './apply-stream-event';
import { coalesceStreamEvents } from './coalesce';
import type { StreamEvent } from './stream-event';
import type { StreamSinks } from './stream-sinks';

const conn = { workspace: { id: 'w', workspaceType: 'local', path: '/p' }, baseUrl: 'http://oc', directory: '/p', auth: null } as WorkspaceConnection;
const noop = () => {};
const sinks = new Proxy({}, { get: (_t, name) => (name === 'activeRunSessionId' ? () => null : noop) }) as StreamSinks;

function events(count: number): StreamEvent[] {
  const out: StreamEvent[] = [];
  let text = '';
  for (let i = 0; i < count; i++) {
    const partID = `p${Math.floor(i / 500)}`;
    if (i % 50 === 49) {
      out.push({ type: 'message.part.updated', properties: { sessionID: 's', part: { id: partID, sessionID: 's', messageID: 'm', type: 'text', text } } });
    } else {
      text += 'word ';
      out.push({ type: 'message.part.delta', properties: { sessionID: 's', messageID: 'm', partID, field: 'text', delta: 'word ' } });
    }
  }
  return out;
}

const burst = events(10_000);

describe('stream folding', () => {
  bench('10,000 events: coalesce and fold one flush', () => {
    const queryClient = new QueryClient();
    queryClient.setQueryData(messagesPageQueryKey(conn, 's', 120), [{ info: { id: 'm', sessionID: 's', role: 'assistant', time: { created: 1 } }, parts: [] }]);
    for (const event of coalesceStreamEvents(burst)) {
      applyStreamEvent({ activeSessionId: 's', event, queryClient, workspaceConfig: conn, sinks });
    }
  });

  bench('10,000 events: fold one by one without coalescing', () => {
    const queryClient = new QueryClient();
    queryClient.setQueryData(messagesPageQueryKey(conn, 's', 120), [{ info: { id: 'm', sessionID: 's', role: 'assistant', time: { created: 1 } }, parts: [] }]);
    for (const event of burst) applyStreamEvent({ activeSessionId: 's', event, queryClient, workspaceConfig: conn, sinks });
  });
});
