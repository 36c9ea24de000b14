// @vitest-environment node
import { QueryClient } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';

import { deferred } from '@/test/deferred';
import type { WorkspaceConnection } from '../workspace-connection';
import { applyStreamEvent } from '../../workspace/events/apply-stream-event';
import type { StreamMessage } from '../../workspace/events/message-folds';
import type { StreamEvent } from '../../workspace/events/stream-event';
import type { StreamSinks } from '../../workspace/events/stream-sinks';
import { messagesPageQueryKey } from './keys';
import { fetchMessageList, noteStreamFold, shareMessageList } from './message-list-sharing';

const conn = { workspace: { id: 'w1', workspaceType: 'local', path: '/p' }, baseUrl: 'http://oc', directory: '/p', auth: null } as WorkspaceConnection;
const noop = () => {};
const sinks = new Proxy({}, { get: () => noop }) as unknown as StreamSinks;

const user = (id: string, created: number, text: string): StreamMessage => ({
  info: { id, sessionID: 's1', role: 'user', time: { created } },
  parts: [{ id: `${id}-p`, messageID: id, type: 'text', text }],
});
const reply = (id: string, created: number, parts: [string, string][], completed?: number): StreamMessage => ({
  info: { id, sessionID: 's1', role: 'assistant', time: completed === undefined ? { created } : { created, completed } },
  parts: parts.map(([partId, text]) => ({ id: partId, messageID: id, type: 'text', text })),
});
const shape = (list: unknown) => (list as StreamMessage[]).map((m) => `${m.info.id}[${m.parts.map((p) => `${p.id}:${p.text}`).join(',')}]`);

/** The list `fetched` as it comes back from a fetch during which the stream folded (or not) into session s1. */
async function fetchedList(fetched: StreamMessage[], foldedMeanwhile: boolean) {
  const answer = deferred<StreamMessage[]>();
  const pending = fetchMessageList('s1', () => answer.promise);
  if (foldedMeanwhile) noteStreamFold('s1');
  answer.resolve(fetched);
  return pending;
}

describe('a fetched message list against what the stream wrote meanwhile', () => {
  const history = user('m1', 1, 'hello');
  it.each<[string, StreamMessage[], StreamMessage[], boolean, string[]]>([
    [
      'the reply text the stream appended after the answer is kept',
      [history, user('m2', 3, 'go'), reply('m3', 4, [['t', 'one two three']])],
      [history, user('m2', 3, 'go'), reply('m3', 4, [['t', 'one']])],
      true,
      ['m1[m1-p:hello]', 'm2[m2-p:go]', 'm3[t:one two three]'],
    ],
    [
      'a part and a message the answer does not hold yet are kept',
      [history, user('m2', 3, 'go'), reply('m3', 4, [['s', 'step'], ['t', 'one']])],
      [history, user('m2', 3, 'go')],
      true,
      ['m1[m1-p:hello]', 'm2[m2-p:go]', 'm3[s:step,t:one]'],
    ],
    [
      'a part the stream added to a message the answer holds goes after its parts',
      [history, reply('m3', 4, [['s', 'step'], ['t', 'one']])],
      [history, reply('m3', 4, [['s', 'step']])],
      true,
      ['m1[m1-p:hello]', 'm3[s:step,t:one]'],
    ],
    [
      'an answer that holds more of the text than the cache wins',
      [history, reply('m3', 4, [['t', 'one']])],
      [history, reply('m3', 4, [['t', 'one two']])],
      true,
      ['m1[m1-p:hello]', 'm3[t:one two]'],
    ],
    [
      'text that differs from the answer is taken from the answer',
      [history, reply('m3', 4, [['t', 'one two']])],
      [history, reply('m3', 4, [['t', 'uno']])],
      true,
      ['m1[m1-p:hello]', 'm3[t:uno]'],
    ],
    [
      'a message OpenCode has finished is taken whole from the answer',
      [history, reply('m3', 4, [['t', 'one one']])],
      [history, reply('m3', 4, [['t', 'one']], 9)],
      true,
      ['m1[m1-p:hello]', 'm3[t:one]'],
    ],
    [
      'the stream\'s messages before the answer\'s last are the answer\'s to drop',
      [history, user('m2', 3, 'gone'), reply('m3', 4, [['t', 'a']])],
      [history, reply('m3', 4, [['t', 'a']])],
      true,
      ['m1[m1-p:hello]', 'm3[t:a]'],
    ],
    [
      'with no message in common, only the stream\'s newer messages are kept',
      [user('m0', 0, 'older'), user('m9', 9, 'newer')],
      [history],
      true,
      ['m1[m1-p:hello]', 'm9[m9-p:newer]'],
    ],
    [
      'without folds during the fetch, the answer is the list',
      [history, user('m2', 3, 'go'), reply('m3', 4, [['t', 'one two three']])],
      [history],
      false,
      ['m1[m1-p:hello]'],
    ],
  ])('%s', async (_name, cached, fetched, foldedMeanwhile, want) => {
    const next = await fetchedList(fetched, foldedMeanwhile);
    const shared = shareMessageList(cached, next);
    expect(shape(shared)).toEqual(want);
  });

  it('keeps the objects of messages that did not change', async () => {
    const cached = [history, user('m2', 3, 'go'), reply('m3', 4, [['t', 'one two']])];
    const shared = shareMessageList(cached, await fetchedList([history, user('m2', 3, 'go'), reply('m3', 4, [['t', 'one']])], true)) as StreamMessage[];
    expect(shared[0]).toBe(history);
    expect(shared[1]).toBe(cached[1]);
    expect(shared[2]).toBe(cached[2]);
  });

  it('a list that is not a message list is stored as it came', async () => {
    const next = await fetchedList([{ nonsense: true }] as never, true);
    expect(shareMessageList([history], next)).toEqual([{ nonsense: true }]);
  });
});

describe('a reply streaming while its session is fetched', () => {
  const key = messagesPageQueryKey(conn, 's1', 120);
  const apply = (event: StreamEvent) => applyStreamEvent({ activeSessionId: 's1', event, queryClient: qc, workspaceConfig: conn, sinks });
  const delta = (text: string): StreamEvent => ({ type: 'message.part.delta', properties: { sessionID: 's1', messageID: 'm3', partID: 't', field: 'text', delta: text } });
  let qc: QueryClient;

  async function fetchWhile(during: () => void, fetched: StreamMessage[]) {
    const answer = deferred<StreamMessage[]>();
    const done = qc.fetchQuery({ queryKey: key, queryFn: () => fetchMessageList('s1', () => answer.promise), structuralSharing: shareMessageList, staleTime: 0 });
    during();
    answer.resolve(fetched);
    await done;
  }

  it('loses no delta: the text folded while OpenCode answered stays, and later deltas go on from it', async () => {
    qc = new QueryClient();
    qc.setQueryData(key, [user('m1', 1, 'hello'), user('m2', 3, 'go')]);
    await fetchWhile(
      () => {
        apply({ type: 'message.updated', properties: { sessionID: 's1', info: reply('m3', 4, []).info } });
        apply({ type: 'message.part.updated', properties: { sessionID: 's1', part: { id: 't', messageID: 'm3', sessionID: 's1', type: 'text', text: '' } } });
        for (const word of ['one ', 'two ', 'three ']) apply(delta(word));
      },
      // OpenCode answered before the reply's text part existed.
      [user('m1', 1, 'hello'), user('m2', 3, 'go')],
    );
    expect(shape(qc.getQueryData(key))).toEqual(['m1[m1-p:hello]', 'm2[m2-p:go]', 'm3[t:one two three ]']);
    apply(delta('four'));
    expect(shape(qc.getQueryData(key)).at(-1)).toBe('m3[t:one two three four]');
  });

  it('a fetch with no fold meanwhile replaces the list (a message removed on the server goes)', async () => {
    qc = new QueryClient();
    qc.setQueryData(key, [user('m1', 1, 'hello'), user('m2', 3, 'reverted')]);
    await fetchWhile(() => {}, [user('m1', 1, 'hello')]);
    expect(shape(qc.getQueryData(key))).toEqual(['m1[m1-p:hello]']);
  });
});
