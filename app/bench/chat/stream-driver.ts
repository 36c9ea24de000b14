// Streams a reply into the bench page's query cache the way the workspace
// runtime does: every event goes through the real queue (coalescing, flush
// scheduling) and the real fold, with the app's own sinks, flush scheduler
// and message lookup. Deltas arrive on timers at a fixed rate, as they would
// from the socket.
import type { QueryClient } from '@tanstack/react-query';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { createAppStreamSinks, streamPriorityRecords } from '@/workspace/events/app-stream-sinks';
import { applyStreamEvent } from '@/workspace/events/apply-stream-event';
import { createStreamEventQueue } from '@/workspace/events/event-queue';
import { browserFlushScheduler, longestMessageList } from '@/workspace/events/event-stream-session';
import { BENCH_SESSION, streamDelta, streamingTurn } from './fixture';

export interface StreamRun {
  deltas: number;
  /** Time spent folding each event (ms). */
  foldMs: number[];
  /** Time from a delta's arrival to its fold (ms). */
  queueWaitMs: number[];
}

export function createBenchStream(queryClient: QueryClient, connection: WorkspaceConnection, messageCount: number) {
  const sinks = createAppStreamSinks();
  const foldMs: number[] = [];
  const arrivals: number[] = [];
  const queueWaitMs: number[] = [];
  const queue = createStreamEventQueue({
    scheduler: browserFlushScheduler,
    now: () => performance.now(),
    documentHidden: () => document.hidden,
    activeSessionId: () => BENCH_SESSION,
    activeMessages: () => longestMessageList(queryClient, connection, BENCH_SESSION),
    records: streamPriorityRecords,
    apply(event) {
      const started = performance.now();
      if (event.type === 'message.part.delta') {
        // Deltas coalesced into this one count from the oldest arrival.
        if (arrivals.length) queueWaitMs.push(started - arrivals[0]);
        arrivals.length = 0;
      }
      applyStreamEvent({ activeSessionId: BENCH_SESSION, event, queryClient, workspaceConfig: connection, sinks });
      foldMs.push(performance.now() - started);
    },
  });
  const turn = streamingTurn(messageCount);
  const push = (type: string, properties: object) => queue.push({ type, properties });

  /** The new prompt and the reply's first parts, as OpenCode announces them. */
  function begin() {
    push('message.updated', { sessionID: BENCH_SESSION, info: turn.user.info });
    push('message.part.updated', { sessionID: BENCH_SESSION, part: turn.user.parts[0] });
    push('session.status', { sessionID: BENCH_SESSION, status: { type: 'busy' } });
    push('message.updated', { sessionID: BENCH_SESSION, info: turn.reply.info });
    push('message.part.updated', { sessionID: BENCH_SESSION, part: turn.stepPart });
    push('message.part.updated', { sessionID: BENCH_SESSION, part: { id: turn.partId, messageID: turn.replyId, sessionID: BENCH_SESSION, type: 'text', text: '' } });
  }

  /** `count` text deltas at `hz`, each in its own task on a drift-free schedule. */
  function deltas(count: number, hz: number): Promise<StreamRun> {
    foldMs.length = 0;
    queueWaitMs.length = 0;
    arrivals.length = 0;
    const start = performance.now();
    return new Promise((resolve) => {
      let sent = 0;
      const step = () => {
        const delta = streamDelta(sent);
        arrivals.push(performance.now());
        push('message.part.delta', { sessionID: BENCH_SESSION, messageID: turn.replyId, partID: turn.partId, field: 'text', delta });
        sent += 1;
        if (sent >= count) return void setTimeout(() => resolve({ deltas: sent, foldMs: [...foldMs], queueWaitMs: [...queueWaitMs] }), 100);
        setTimeout(step, Math.max(0, start + (sent * 1000) / hz - performance.now()));
      };
      step();
    });
  }

  return { begin, deltas, turn, dispose: () => queue.dispose() };
}
