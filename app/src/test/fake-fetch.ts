// A scripted fetch for client and controller tests: answers by "METHOD /path"
// and records every call.
import { vi } from 'vitest';

export type FakeAnswer = { status?: number; body?: unknown; raw?: string } | Error;
export type FakeHandler = (call: FakeCall) => FakeAnswer | Promise<FakeAnswer>;

export interface FakeCall {
  method: string;
  path: string;
  url: URL;
  headers: Headers;
  body: unknown;
}

export function installFakeFetch(routes: Record<string, FakeHandler>) {
  const calls: FakeCall[] = [];
  const fetch = vi.fn(async (input: string | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const method = (init.method ?? 'GET').toUpperCase();
    const call: FakeCall = {
      method,
      path: url.pathname,
      url,
      headers: new Headers(init.headers),
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
    };
    calls.push(call);
    const handler = routes[`${method} ${url.pathname}`];
    if (!handler) return new Response(JSON.stringify({ code: 'not_found' }), { status: 404 });
    const answer = await handler(call);
    if (answer instanceof Error) throw answer;
    const text = answer.raw ?? (answer.body === undefined ? '' : JSON.stringify(answer.body));
    return new Response(text, { status: answer.status ?? 200 });
  });
  vi.stubGlobal('fetch', fetch);
  return { calls, fetch, count: (key: string) => calls.filter((c) => `${c.method} ${c.path}` === key).length };
}
