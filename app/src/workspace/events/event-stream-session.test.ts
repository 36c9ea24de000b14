// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it } from 'vitest';
import {
  messagesPageQueryKey,
  permissionsQueryKey,
  queryKeys,
  questionsQueryKey,
  sessionsQueryKey,
  sessionTodosQueryKey,
} from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { startEventStream, type EventStreamDeps } from './event-stream-session';
import { createFakeOpencodeEvents } from './fake-event-source';
import type { StreamPriorityRecord } from './stream-priority';
import type { StreamSinks } from './stream-sinks';

const conn = { workspace: { id: 'w1', workspaceType: 'local', path: '/p' }, baseUrl: 'http://127.0.0.1:4096', directory: '/p', auth: null } as WorkspaceConnection;
const other = { ...conn, workspace: { ...conn.workspace, id: 'w2' }, directory: '/q' } as WorkspaceConnection;
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function recordingSinks() {
  const calls: string[] = [];
  const sinks = new Proxy({}, {
    get: (_target, name) => (name === 'activeRunSessionId' ? () => null : (...args: unknown[]) => void calls.push(`${String(name)}(${args.map((a) => JSON.stringify(a)).join(',')})`)),
  }) as StreamSinks;
  return { sinks, calls };
}

function setup(over: Partial<EventStreamDeps> = {}, refuse = 0) {
  const fake = createFakeOpencodeEvents();
  fake.refuseNext(refuse);
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const order: string[] = [];
  const wakes: Array<() => void> = [];
  const { sinks, calls } = recordingSinks();
  let records: readonly StreamPriorityRecord[] = [];
  const subscribed: string[] = [];
  const originalRefetch = queryClient.refetchQueries.bind(queryClient);
  queryClient.refetchQueries = ((filters?: { queryKey?: unknown }) => {
    if (filters?.queryKey) order.push(`refetch:${JSON.stringify(filters.queryKey)}`);
    return originalRefetch(filters as never);
  }) as typeof queryClient.refetchQueries;
  const stop = startEventStream({
    connection: conn,
    queryClient,
    client: fake.client,
    callbacks: () => ({ activeSessionId: 's1' }),
    sinks,
    records: { get: () => records, set: (next) => void (records = next) },
    knownRunningSessions: () => ['s3'],
    recheckEngine: true,
    scheduler: { microtask: queueMicrotask, requestFrame: (cb) => setTimeout(cb, 0) as unknown as number, cancelFrame: (h) => clearTimeout(h) },
    sleep: (ms) => {
      order.push(`sleep:${ms}`);
      return new Promise<void>((resolve) => wakes.push(resolve));
    },
    documentHidden: () => false,
    onSubscribed: (id) => void subscribed.push(id),
    ...over,
  });
  stops.push(stop);
  return { fake, queryClient, order, wakes, calls, subscribed, stop };
}

const stops: Array<() => void> = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

describe('startEventStream', () => {
  it('folds stream items into the cache once subscribed', async () => {
    const { fake, queryClient, subscribed } = setup();
    await tick();
    expect(fake.subscribeCalls).toEqual([{ directory: '/p' }]);
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    expect(subscribed).toEqual(['w1']);
    fake.latest().push({ type: 'session.created', properties: { info: { id: 'sA', time: { created: 1 } } } });
    await tick();
    expect(queryClient.getQueryData(sessionsQueryKey(conn))).toEqual([{ id: 'sA', time: { created: 1 } }]);
  });

  it('after subscribing, refetches this connection\'s sessions, messages, requests and to-dos, and rebuilds run state', async () => {
    const { fake, queryClient, calls } = setup();
    const keys = [sessionsQueryKey(conn), messagesPageQueryKey(conn, 's1', 120), permissionsQueryKey(conn), questionsQueryKey(conn), sessionTodosQueryKey(conn, 's1')];
    const untouched = [sessionsQueryKey(other), messagesPageQueryKey(other, 's1', 120), queryKeys.engine];
    for (const key of [...keys, ...untouched]) queryClient.setQueryData(key, []);
    fake.setStatuses({ s1: { type: 'busy' }, s2: { type: 'idle' } });
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    await tick();
    expect(keys.map((key) => queryClient.getQueryState(key)?.isInvalidated)).toEqual([true, true, true, true, true]);
    expect(untouched.map((key) => queryClient.getQueryState(key)?.isInvalidated)).toEqual([false, false, false]);
    expect(calls).toContain('setSessionStatus("s1","running")');
    expect(calls).toContain('setActiveRunSessionId("s1")');
    expect(calls).toContain('clearSessionStatus("s3")');
    expect(calls).not.toContain('setSessionStatus("s2","running")');
    // The run state counts as read only once every status of the catch-up is in.
    expect(calls.filter((c) => /SessionStatus|RunStateSynced/.test(c))).toEqual([
      'setRunStateSynced(false)',
      'setSessionStatus("s1","running")',
      'clearSessionStatus("s3")',
      'setRunStateSynced(true)',
    ]);
  });

  it('a status list that cannot be read is asked for again, each wait longer, until it answers; only then is the run state synced', async () => {
    const { fake, calls, order, wakes } = setup();
    fake.setStatuses(new Error('Request timed out.'));
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    await tick();
    expect(calls.filter((c) => /SessionStatus|RunStateSynced/.test(c))).toEqual(['setRunStateSynced(false)']);
    expect(order).toEqual(['sleep:1000']);
    wakes.shift()!();
    await tick();
    await tick();
    expect(order).toEqual(['sleep:1000', 'sleep:2000']);
    expect(fake.statusReads()).toBe(2);
    // The engine answers at last: the run it lost ends, and the state counts as read.
    fake.setStatuses({});
    wakes.shift()!();
    await tick();
    await tick();
    expect(calls.filter((c) => /SessionStatus|RunStateSynced/.test(c))).toEqual([
      'setRunStateSynced(false)',
      'clearSessionStatus("s3")',
      'setRunStateSynced(true)',
    ]);
    expect(fake.statusReads()).toBe(3);
    expect(wakes).toHaveLength(0);
  });

  it('a catch-up that waits to ask again gives way to a stop and to the next subscription\'s own', async () => {
    const stopped = setup();
    stopped.fake.setStatuses(new Error('refused'));
    await tick();
    stopped.fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    await tick();
    stopped.stop();
    stopped.wakes.splice(0).forEach((wake) => wake());
    await tick();
    expect(stopped.fake.statusReads()).toBe(1);

    const { fake, calls, wakes, order } = setup();
    fake.setStatuses(new Error('refused'));
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    await tick();
    fake.latest().end(new Error('reset'));
    await tick();
    expect(order).toEqual(['sleep:1000', 'refetch:["desktop","engine"]', 'sleep:1000']);
    // The subscription comes back first; the first catch-up's wait ends after.
    fake.setStatuses({});
    wakes.pop()!();
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    await tick();
    wakes.shift()!();
    await tick();
    await tick();
    expect(fake.statusReads()).toBe(2);
    expect(calls.filter((c) => c === 'setRunStateSynced(true)')).toHaveLength(1);
  });

  it('a refused subscribe re-reads the engine information before waiting, then retries', async () => {
    const { fake, order, wakes, subscribed } = setup({}, 1);
    await tick();
    expect(order).toEqual(['refetch:["desktop","engine"]', 'sleep:1000']);
    expect(subscribed).toEqual([]);
    wakes.shift()!();
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    expect(fake.subscribeCalls).toHaveLength(2);
    expect(subscribed).toEqual(['w1']);
  });

  it('a dropped stream re-reads the engine, resubscribes and catches up again', async () => {
    const { fake, order, wakes, subscribed, queryClient } = setup();
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    queryClient.setQueryData(sessionsQueryKey(conn), []);
    fake.latest().end(new Error('reset'));
    await tick();
    expect(order).toEqual(['refetch:["desktop","engine"]', 'sleep:1000']);
    wakes.shift()!();
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    expect(subscribed).toEqual(['w1', 'w1']);
    expect(queryClient.getQueryState(sessionsQueryKey(conn))?.isInvalidated).toBe(true);
  });

  it('without engine recheck (remote workspaces) a failure only waits', async () => {
    const { order } = setup({ recheckEngine: false }, 1);
    await tick();
    expect(order).toEqual(['sleep:1000']);
  });

  it('stop aborts the stream and nothing more is folded or subscribed', async () => {
    const { fake, queryClient, stop, wakes } = setup();
    await tick();
    fake.latest().push({ type: 'server.connected', properties: {} });
    await tick();
    stop();
    fake.latest().push({ type: 'session.created', properties: { info: { id: 'late' } } });
    await tick();
    expect(queryClient.getQueryData(sessionsQueryKey(conn))).toBeUndefined();
    expect(wakes).toHaveLength(0);
    expect(fake.subscribeCalls).toHaveLength(1);
  });
});

// A run whose end the stream never told (an engine that ended or reloaded
// under it, a post answered after its end) must not keep Stop for good.
describe('the run watch', () => {
  async function watch(shown: string[], reads: Array<Record<string, unknown> | Error>) {
    const watchWakes: Array<() => void> = [];
    const { fake, calls } = setup({ shownRuns: () => shown, runWatchSleep: () => new Promise<void>((resolve) => watchWakes.push(resolve)) });
    for (const read of reads) {
      while (!watchWakes.length) await tick();
      fake.setStatuses(read);
      watchWakes.shift()!();
    }
    // the watch has read and waits again: whatever it decided is queued, and folded on the next frame
    while (!watchWakes.length) await tick();
    await tick();
    await tick();
    return { ended: calls.filter((call) => call.startsWith('clearSessionStatus(')), reads: fake.statusReads() };
  }

  it.each<[string, Array<Record<string, unknown> | Error>, string[]]>([
    ['OpenCode lists it on neither of two reads: its run ends', [{}, {}], ['clearSessionStatus("s9")']],
    ['OpenCode reports it idle twice: its run ends', [{ s9: { type: 'idle' } }, { s9: { type: 'idle' } }], ['clearSessionStatus("s9")']],
    ['a read that fails tells nothing either way', [{}, new Error('Request timed out.'), {}], ['clearSessionStatus("s9")']],
    ['one read without it is not enough', [{ s9: { type: 'busy' } }, {}], []],
    ['OpenCode lists it busy again on the second read: it runs on', [{}, { s9: { type: 'busy' } }], []],
    ['it runs on every read', [{ s9: { type: 'busy' } }, { s9: { type: 'retry', attempt: 1 } }, { s9: { type: 'busy' } }], []],
  ])('%s', async (_, reads, ended) => {
    expect((await watch(['s9'], reads)).ended).toEqual(ended);
  });

  it('reads nothing while the page shows no run', async () => {
    expect(await watch([], [{}, {}])).toEqual({ ended: [], reads: 0 });
  });
});
