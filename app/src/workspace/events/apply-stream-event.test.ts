// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInfo } from '../../clients/native/types';
import { promptsUnderWay, replyWaitMs } from '../../clients/prompts/prompts-under-way';
import { messagesPageQueryKey, permissionsQueryKey, sessionsQueryKey, sessionTodosQueryKey } from '../../clients/queries/keys';
import type { WorkspaceConnection } from '../../clients/workspace-connection';
import { applyStreamEvent } from './apply-stream-event';
import { coalesceStreamEvents } from './coalesce';
import type { StreamMessage } from './message-folds';
import type { StreamEvent } from './stream-event';
import type { StreamSinks } from './stream-sinks';

const workspace: WorkspaceInfo = { id: 'w1', workspaceType: 'local', path: '/p' };
const conn: WorkspaceConnection = { workspace, baseUrl: 'http://oc', directory: '/p', auth: null };
const pageKey = messagesPageQueryKey(conn, 's1', 120);

function recordingSinks(activeRun: string | null = null) {
  const calls: string[] = [];
  let run = activeRun;
  const rec = (name: string) => (...args: unknown[]) => void calls.push(`${name}(${args.map((a) => JSON.stringify(a)).join(',')})`);
  const sinks: StreamSinks = {
    activeRunSessionId: () => run,
    setActiveRunSessionId: (id) => {
      run = id;
      calls.push(`setActiveRunSessionId(${JSON.stringify(id)})`);
    },
    setSessionStatus: rec('setSessionStatus'),
    clearSessionStatus: rec('clearSessionStatus'),
    confirmSessionSubmitProgress: rec('confirm'),
    clearPendingSessionSubmitTimeout: rec('clearTimeout'),
    clearSessionErrorTurns: rec('clearErrorTurns'),
    clearLastSubmittedPrompt: rec('clearLastPrompt'),
    clearSessionSlashCommands: rec('clearSlash'),
    rememberPendingSlashCommand: rec('rememberPendingSlash'),
    rememberSlashCommandForMessage: rec('rememberSlash'),
    attachPendingSlashCommandToMessage: rec('attachSlash'),
    appendComposerText: rec('appendComposerText'),
    clearStreamRecords: rec('clearStreamRecords'),
    toast: rec('toast'),
  };
  return { sinks, calls };
}

let qc: QueryClient;
let rec: ReturnType<typeof recordingSinks>;
beforeEach(() => {
  qc = new QueryClient();
  rec = recordingSinks();
});

const apply = (event: StreamEvent, activeSessionId: string | null = 's1', extra: object = {}) =>
  applyStreamEvent({ activeSessionId, event, queryClient: qc, workspaceConfig: conn, sinks: rec.sinks, now: () => 1000, ...extra });
const messages = () => qc.getQueryData<StreamMessage[]>(pageKey) ?? [];
const textPart = (text: string) => ({ id: 'p1', sessionID: 's1', messageID: 'm1', type: 'text', text });
const delta = (text: string): StreamEvent => ({ type: 'message.part.delta', properties: { sessionID: 's1', messageID: 'm1', partID: 'p1', field: 'text', delta: text } });
const snapshot = (text: string): StreamEvent => ({ type: 'message.part.updated', properties: { sessionID: 's1', part: textPart(text), time: 1 } });

describe('applyStreamEvent: messages', () => {
  beforeEach(() => qc.setQueryData(pageKey, [{ info: { id: 'm1', sessionID: 's1', role: 'assistant', time: { created: 1 } }, parts: [textPart('')] }]));

  it.each<[string, StreamEvent[], string]>([
    ['deltas in order', [delta('a'), delta('b'), delta('c')], 'abc'],
    ['deltas then their snapshot', [delta('a'), delta('b'), delta('c'), snapshot('abc')], 'abc'],
    ['snapshot in the middle of a burst', [delta('a'), delta('b'), snapshot('ab'), delta('c')], 'abc'],
    ['snapshot then later deltas', [snapshot('abc'), delta('d')], 'abcd'],
  ])('a coalesced burst shows the right text: %s', (_name, events, want) => {
    for (const event of coalesceStreamEvents(events)) apply(event);
    expect(messages()[0].parts[0].text).toBe(want);
  });

  it('leaves the cached list identical when an event changes nothing', () => {
    const before = messages();
    apply(delta(''));
    apply({ type: 'message.part.removed', properties: { sessionID: 's1', messageID: 'm1', partID: 'nope' } });
    apply(delta('x'), 'other-session');
    expect(messages()).toBe(before);
  });

  it('creates a placeholder assistant message for a part of an unknown message', () => {
    apply({ type: 'message.part.updated', properties: { sessionID: 's1', part: { id: 'q', sessionID: 's1', messageID: 'm2', type: 'text', text: 'hi' } } });
    expect(messages().map((m) => [m.info.id, m.info.role, m.parts.length])).toEqual([
      ['m1', 'assistant', 1],
      ['m2', 'assistant', 1],
    ]);
  });

  it('updates every cached page of the active session', () => {
    const small = messagesPageQueryKey(conn, 's1', 20);
    qc.setQueryData(small, []);
    apply({ type: 'message.updated', properties: { sessionID: 's1', info: { id: 'm3', sessionID: 's1', role: 'user', time: { created: 5 } } } });
    expect(qc.getQueryData<StreamMessage[]>(small)?.map((m) => m.info.id)).toEqual(['m3']);
    expect(messages().map((m) => m.info.id)).toEqual(['m1', 'm3']);
    expect(rec.calls).toEqual(['confirm("s1","m3")', 'attachSlash("s1","m3")']);
  });

  it('toasts an assistant error but never an aborted one', () => {
    const err = (name: string) => ({ type: 'message.updated', properties: { info: { id: 'm1', sessionID: 's1', role: 'assistant', time: { created: 1 }, error: { name, data: { message: 'boom' } } } } });
    apply(err('MessageAbortedError'));
    apply(err('APIError'));
    expect(rec.calls.filter((c) => c.startsWith('toast'))).toHaveLength(1);
  });

  it('stores the to-dos of a todowrite tool part', () => {
    const todo = { id: 't', content: 'x', status: 'pending', priority: 'high' };
    apply({ type: 'message.part.updated', properties: { sessionID: 's1', part: { id: 'p9', sessionID: 's1', messageID: 'm1', type: 'tool', tool: 'todowrite', state: { status: 'completed', input: { todos: [todo] } } } } });
    expect(qc.getQueryData(sessionTodosQueryKey(conn, 's1'))).toEqual([todo]);
  });
});

describe('applyStreamEvent: sessions, status and requests', () => {
  it.each<[string, unknown, string | null, string[]]>([
    ['busy of another session still becomes the active run', { type: 'busy' }, null, ['confirm("s2")', 'setActiveRunSessionId("s2")', 'setSessionStatus("s2","running")']],
    ['retry', { type: 'retry', attempt: 2, message: 'rate', next: 5 }, null, ['confirm("s2")', 'setActiveRunSessionId("s2")', 'setSessionStatus("s2","retry")']],
    ['idle ends the run', { type: 'idle' }, 's2', ['clearTimeout("s2",{"removeRenderedTurn":true})', 'setActiveRunSessionId(null)', 'clearSessionStatus("s2")']],
    ['a number is ignored', 7, 's2', []],
  ])('session.status: %s', (_name, status, activeRun, want) => {
    rec = recordingSinks(activeRun);
    apply({ type: 'session.status', properties: { sessionID: 's2', status } });
    expect(rec.calls).toEqual(want);
  });

  it('session.error of an aborted message only clears the status', () => {
    apply({ type: 'session.error', properties: { sessionID: 's1', error: { name: 'MessageAbortedError', data: {} } } });
    expect(rec.calls).toEqual(['clearTimeout("s1",{"removeRenderedTurn":true})', 'clearSessionStatus("s1")']);
  });

  it('session.error otherwise marks the error and toasts it', () => {
    apply({ type: 'session.error', properties: { sessionID: 's1', error: { name: 'APIError', data: { message: 'quota' } } } });
    expect(rec.calls).toContain('setSessionStatus("s1","error")');
    expect(rec.calls.some((c) => c.startsWith('toast("error"'))).toBe(true);
  });

  it('session.deleted of the shown session drops its data and reports it', () => {
    const onDeleted = vi.fn();
    qc.setQueryData(sessionsQueryKey(conn), [{ id: 's1' }, { id: 's2' }]);
    qc.setQueryData(pageKey, []);
    apply({ type: 'session.deleted', properties: { sessionID: 's1', info: { id: 's1' } } }, 's1', { onActiveSessionDeleted: onDeleted });
    expect(qc.getQueryData(sessionsQueryKey(conn))).toEqual([{ id: 's2' }]);
    expect(qc.getQueryData(pageKey)).toBeUndefined();
    expect(onDeleted).toHaveBeenCalledWith('s1');
    expect(rec.calls).toContain('clearStreamRecords("s1")');
  });

  it('session.updated merges into the session list', () => {
    qc.setQueryData(sessionsQueryKey(conn), [{ id: 's1', title: 'old', time: { created: 1, updated: 1 } }]);
    apply({ type: 'session.updated', properties: { sessionID: 's1', info: { id: 's1', title: 'new', time: { updated: 9 } } } });
    expect(qc.getQueryData(sessionsQueryKey(conn))).toEqual([{ id: 's1', title: 'new', time: { created: 1, updated: 9 } }]);
  });

  it('permission asked then replied leaves no pending request', () => {
    apply({ type: 'permission.asked', properties: { id: 'r1', sessionID: 's1', permission: 'bash', patterns: [], metadata: {}, always: [] } });
    expect(qc.getQueryData(permissionsQueryKey(conn))).toEqual([expect.objectContaining({ id: 'r1', receivedAt: 1000 })]);
    apply({ type: 'permission.replied', properties: { sessionID: 's1', requestID: 'r1', reply: 'once' } });
    expect(qc.getQueryData(permissionsQueryKey(conn))).toEqual([]);
  });

  it.each<[string, object, string[]]>([
    ['toast with title and variant', { message: ' Saved ', title: 'Files', variant: 'success' }, ['toast("success","Saved","Files")']],
    ['blank toast', { message: '  ' }, []],
    ['unknown variant is info', { message: 'Hi', variant: 'loud' }, ['toast("info","Hi",)']],
  ])('tui.toast.show: %s', (_name, properties, want) => {
    apply({ type: 'tui.toast.show', properties });
    expect(rec.calls).toEqual(want);
  });

  it('command.executed remembers the parsed slash command', () => {
    apply({ type: 'command.executed', properties: { sessionID: 's1', messageID: 'm1', name: 'review', arguments: 'src' } });
    expect(rec.calls).toHaveLength(1);
    expect(rec.calls[0]).toMatch(/^rememberSlash\("s1","m1",\{.*"review"/);
  });
});

describe('applyStreamEvent: a taken prompt stays under way until its reply begins', () => {
  const part = (messageID: string, type: string) => ({ id: `${messageID}-${type}`, sessionID: 's1', messageID, type, text: 'x' });
  const cases: { name: string; events: StreamEvent[]; underWay: boolean }[] = [
    { name: 'nothing told yet', events: [], underWay: true },
    { name: "the prompt's own part", events: [{ type: 'message.part.updated', properties: { sessionID: 's1', part: part('u1', 'text') } }], underWay: true },
    { name: 'the step that begins the reply', events: [{ type: 'message.part.updated', properties: { sessionID: 's1', part: part('a1', 'step-start') } }], underWay: true },
    { name: 'a delta of another session', events: [{ type: 'message.part.delta', properties: { sessionID: 's2', messageID: 'a9', partID: 'p', field: 'text', delta: 'The' } }], underWay: true },
    { name: 'the busy status', events: [{ type: 'session.status', properties: { sessionID: 's1', status: { type: 'busy' } } }], underWay: true },
    { name: "the reply's first text delta", events: [{ type: 'message.part.delta', properties: { sessionID: 's1', messageID: 'a1', partID: 'p', field: 'text', delta: 'The' } }], underWay: false },
    { name: "the reply's text part", events: [{ type: 'message.part.updated', properties: { sessionID: 's1', part: part('a1', 'text') } }], underWay: false },
    { name: 'a tool the reply runs', events: [{ type: 'message.part.updated', properties: { sessionID: 's1', part: part('a1', 'tool') } }], underWay: false },
    { name: 'the session idle', events: [{ type: 'session.idle', properties: { sessionID: 's1' } }], underWay: false },
    { name: 'the idle status', events: [{ type: 'session.status', properties: { sessionID: 's1', status: { type: 'idle' } } }], underWay: false },
    { name: 'the session failed', events: [{ type: 'session.error', properties: { sessionID: 's1', error: { name: 'APIError', data: { message: 'no' } } } }], underWay: false },
  ];
  beforeEach(() => promptsUnderWay.reset());

  it.each(cases)('$name', ({ events, underWay }) => {
    promptsUnderWay.set(['w1']);
    promptsUnderWay.taken('w1', 's1', 'u1');
    promptsUnderWay.set([]);
    expect(promptsUnderWay.has('w1')).toBe(true);
    for (const event of events) apply(event);
    expect(promptsUnderWay.has('w1')).toBe(underWay);
  });

  it('a reply that never begins holds nothing past the bound', () => {
    vi.useFakeTimers();
    try {
      promptsUnderWay.taken('w1', 's1', 'u1');
      vi.advanceTimersByTime(replyWaitMs - 1);
      expect(promptsUnderWay.has('w1')).toBe(true);
      vi.advanceTimersByTime(1);
      expect(promptsUnderWay.has('w1')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
