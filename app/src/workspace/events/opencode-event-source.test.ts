// @vitest-environment node
import { createOpencodeClient } from '@opencode-ai/sdk/v2/client';
import { describe, expect, it } from 'vitest';
import { subscribeOpencodeEvents } from './opencode-event-source';

function clientAnswering(answer: () => Response) {
  const urls: string[] = [];
  const client = createOpencodeClient({
    baseUrl: 'http://oc.test',
    fetch: (async (input: Request) => {
      urls.push(new URL(input.url).pathname + new URL(input.url).search);
      return answer();
    }) as typeof fetch,
  });
  return { client, urls };
}

const sse = (...events: object[]) =>
  new Response(events.map((event) => `data: ${JSON.stringify(event)}\n\n`).join(''), { headers: { 'content-type': 'text/event-stream' } });

async function collect(stream: AsyncIterable<unknown>) {
  const out: unknown[] = [];
  for await (const item of stream) out.push(item);
  return out;
}

describe('subscribeOpencodeEvents', () => {
  it('resolves on the first event and yields every event of the stream', async () => {
    const { client, urls } = clientAnswering(() => sse({ type: 'server.connected', properties: {} }, { type: 'session.idle', properties: { sessionID: 's' } }));
    const stream = await subscribeOpencodeEvents(client, '/work/p', new AbortController().signal);
    expect(await collect(stream)).toEqual([
      { type: 'server.connected', properties: {} },
      { type: 'session.idle', properties: { sessionID: 's' } },
    ]);
    expect(urls).toEqual(['/event?directory=%2Fwork%2Fp']);
  });

  it.each([
    ['an error answer', () => new Response('nope', { status: 502 })],
    ['a stream that closes before any event', () => sse()],
  ])('%s rejects after one request (the caller owns retries)', async (_name, answer) => {
    const { client, urls } = clientAnswering(answer);
    await expect(subscribeOpencodeEvents(client, null, new AbortController().signal)).rejects.toBeTruthy();
    expect(urls).toHaveLength(1);
  });
});
