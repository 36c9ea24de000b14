// One live subscription to a connection's event stream, outside React: the
// subscription loop feeding the queue, the queue folding into the cache and
// the store, the catch-up after every (re)subscribe, and the engine check
// after every failure. `startEventStream` returns the stop function.
import type { QueryClient } from '@tanstack/react-query';
import type { OpencodeApiClient } from '@/clients/opencode/client';
import { messagesQueryKey, queryKeys } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { applyStreamEvent } from './apply-stream-event';
import { createStreamEventQueue, type FlushScheduler } from './event-queue';
import { asMessageList, type StreamMessage } from './message-folds';
import { subscribeOpencodeEvents } from './opencode-event-source';
import { abortableSleep, initialRetryDelayMs, maxRetryDelayMs, runEventSubscription } from './run-event-subscription';
import { RUN_STATE_SYNCED } from './stream-event';
import { idleEvent, invalidateConnectionQueries, readSessionStatuses, statusResyncEvents, unlistedRuns } from './stream-resync';
import type { StreamPriorityRecord } from './stream-priority';
import type { StreamSinks } from './stream-sinks';

/** What folding reads at fold time, so switching sessions does not resubscribe. */
export interface EventStreamCallbacks {
  activeSessionId: string | null;
  onActiveSessionDeleted?: (sessionId: string) => void;
  onHotReloadApplied?: () => void;
}

export interface EventStreamDeps {
  connection: WorkspaceConnection;
  queryClient: QueryClient;
  client: Pick<OpencodeApiClient, 'event' | 'session'>;
  callbacks(): EventStreamCallbacks;
  sinks: StreamSinks;
  records: { get(): readonly StreamPriorityRecord[]; set(records: readonly StreamPriorityRecord[]): void };
  /** Sessions the store believes are running, to be ended when the server says otherwise. */
  knownRunningSessions(): string[];
  /** Whether a failure should make the engine information be read again (a local engine may have moved). */
  recheckEngine: boolean;
  scheduler?: FlushScheduler;
  sleep?: (ms: number, signal: AbortSignal) => Promise<void>;
  now?: () => number;
  documentHidden?: () => boolean;
  onSubscribed?: (workspaceId: string) => void;
  /** The sessions the page shows running (Stop, "发送中"), for the run watch; `knownRunningSessions` when not given. */
  shownRuns?(): string[];
  /** The pause between two reads of the run watch (see `watchRuns`); the page's timer unless given. */
  runWatchSleep?: (ms: number, signal: AbortSignal) => Promise<void>;
}

/** How often OpenCode's status list is read while the store shows a run. */
export const runWatchMs = 2_000;

export const browserFlushScheduler: FlushScheduler = {
  microtask: (callback) => queueMicrotask(callback),
  requestFrame: (callback) =>
    typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => callback()) : (setTimeout(callback, 16) as unknown as number),
  cancelFrame: (handle) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(handle) : clearTimeout(handle)),
};

const pageClock = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const pageHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

/** The longest cached message list of the session (the last of equally long ones). */
export function longestMessageList(queryClient: QueryClient, connection: WorkspaceConnection, sessionId: string | null): readonly StreamMessage[] {
  if (!sessionId) return [];
  let best: readonly StreamMessage[] = [];
  for (const [, data] of queryClient.getQueriesData({ queryKey: messagesQueryKey(connection, sessionId) })) {
    const list = asMessageList(data);
    if (list.length >= best.length) best = list;
  }
  return best;
}

export function startEventStream(deps: EventStreamDeps): () => void {
  const { connection, queryClient } = deps;
  const controller = new AbortController();
  const queue = createStreamEventQueue({
    scheduler: deps.scheduler ?? browserFlushScheduler,
    now: deps.now ?? pageClock,
    documentHidden: deps.documentHidden ?? pageHidden,
    activeSessionId: () => deps.callbacks().activeSessionId,
    activeMessages: () => longestMessageList(queryClient, connection, deps.callbacks().activeSessionId),
    records: deps.records,
    apply: (event) => applyStreamEvent({ ...deps.callbacks(), event, queryClient, workspaceConfig: connection, sinks: deps.sinks }),
  });

  const sleep = deps.sleep ?? abortableSleep;
  let catchUps = 0;
  const catchUp = async () => {
    const run = ++catchUps;
    const current = () => run === catchUps && !controller.signal.aborted;
    // Runs may have started or ended while the stream was down: until the
    // engine's statuses are read again, a session without one may still run.
    deps.sinks.setRunStateSynced?.(false);
    void invalidateConnectionQueries(queryClient, connection);
    // A run its engine lost (a crash, a restart) gets no event from the new
    // one, so only this read ends it: a read that fails (a busy engine just
    // after its start) is tried again until it answers, or until a later
    // subscription catches up in its place.
    for (let delay = initialRetryDelayMs; current(); delay = Math.min(delay * 2, maxRetryDelayMs)) {
      try {
        const statuses = await readSessionStatuses(deps.client, connection.directory);
        if (!current()) return;
        for (const event of statusResyncEvents(statuses, deps.knownRunningSessions())) queue.push(event);
        queue.push({ type: RUN_STATE_SYNCED, properties: {} });
        return;
      } catch {
        if (current()) await sleep(delay, controller.signal);
      }
    }
  };

  // OpenCode tells a run's end on the stream, but not every end reaches it:
  // an engine that ended or reloaded under a run tells nothing more, and a
  // prompt's post can be answered after the end of its run was told. While
  // the store shows a run, OpenCode's own status list is read now and then,
  // and a run it left out of two reads in a row is ended as the stream would
  // end it: Stop and "发送中" never outlast what OpenCode reports.
  const watchSleep = deps.runWatchSleep ?? abortableSleep;
  const shownRuns = () => (deps.shownRuns ?? deps.knownRunningSessions)();
  const watchRuns = async () => {
    let unlisted = new Set<string>();
    while (!controller.signal.aborted) {
      await watchSleep(runWatchMs, controller.signal);
      if (controller.signal.aborted) return;
      if (!shownRuns().length) {
        unlisted = new Set();
        continue;
      }
      let statuses: Record<string, unknown>;
      try {
        statuses = await readSessionStatuses(deps.client, connection.directory);
      } catch {
        // an engine that does not answer tells nothing; the stream's own catch-up follows its return
        continue;
      }
      if (controller.signal.aborted) return;
      // read after the answer: a run the stream started meanwhile is among them
      const missing = unlistedRuns(statuses, shownRuns());
      for (const sessionID of missing) if (unlisted.has(sessionID)) queue.push(idleEvent(sessionID));
      unlisted = new Set(missing.filter((sessionID) => !unlisted.has(sessionID)));
    }
  };
  void watchRuns();

  void runEventSubscription({
    signal: controller.signal,
    subscribe: (signal) => subscribeOpencodeEvents(deps.client, connection.directory, signal),
    onItem: (item) => queue.push(item),
    onConnected: () => {
      deps.onSubscribed?.(connection.workspace.id);
      void catchUp();
    },
    onDisconnected: async () => {
      if (deps.recheckEngine) await queryClient.refetchQueries({ queryKey: queryKeys.engine, exact: true });
    },
    sleep,
    // A local engine that died is started again by the core, maybe on another
    // address: its state is read after every failure, so it is tried each
    // second rather than backing off to 5 s.
    ...(deps.recheckEngine ? { maxDelayMs: initialRetryDelayMs } : {}),
  });

  return () => {
    queue.dispose();
    controller.abort();
  };
}
