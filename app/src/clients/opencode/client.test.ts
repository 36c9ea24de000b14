// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import type { HostBridge } from '@/core/bridge/host';
import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import {
  createOpencodeApiClient,
  encodeDirectoryHeader,
  fetchWithRouteTimeout,
  opencodeAuthorization,
  opencodeTimeoutFor,
  postOpencodeJson,
  unwrapSdkResult,
  isOpencodeRefusal,
  waitForOpencodeHealthy,
  healthProbesAtOnce,
} from './client';

let server: RecordingServer;
beforeAll(async () => {
  server = await startRecordingServer();
});
afterAll(() => server.stop());
afterEach(() => {
  vi.unstubAllGlobals();
  server.setHandler(() => ({ json: {} }));
});

/** Pretends to be the desktop window: the bridge's fetch is the test's fetch, counted. */
function installDesktopBridge() {
  const fetch = vi.fn((input: string | URL | Request, init?: RequestInit) => globalThis.fetch(input, init));
  vi.stubGlobal('window', { __CORVINA__: { fetch } as unknown as HostBridge });
  return fetch;
}

describe('route deadlines', () => {
  it.each([
    ['http://h/session/abc/prompt_async', 60000],
    ['http://h/session/abc/command?directory=x', 60000],
    ['http://h/session/abc/prompt', 10000],
    ['http://h/session//prompt_async', 10000],
    ['http://h/session/abc/commands', 10000],
    ['http://h/provider/oauth/authorize', 300000],
    ['http://h/mcp/auth/callback', 300000],
    ['http://h/mcp/github/auth/authenticate', 90000],
    ['http://h/mcp/github/auth', 90000],
    ['http://h/mcp/github/connect', 10000],
    ['http://h/config', 10000],
    ['http://h/global/health', 2500],
    ['http://h/global/health?directory=%2Fw', 2500],
    ['http://h/global/healthz', 10000],
  ])('%s gets %i ms', (url, expected) => {
    expect(opencodeTimeoutFor(url, 10000)).toBe(expected);
  });

  it.each([
    ['POST', 'http://h/session?directory=%2Fw', 60000],
    ['post', 'http://h/session', 60000],
    ['GET', 'http://h/session?directory=%2Fw', 10000],
    ['POST', 'http://h/session/abc/abort', 10000],
    ['POST', 'http://h/sessions', 10000],
  ])('%s %s gets %i ms', (method, url, expected) => {
    expect(opencodeTimeoutFor(url, 10000, method)).toBe(expected);
  });

  it('keeps a larger default', () => {
    expect(opencodeTimeoutFor('http://h/session/a/prompt_async', 90000)).toBe(90000);
  });

  it('fails with "Request timed out." at the deadline even with the caller\'s own signal', async () => {
    server.setHandler(() => ({ hang: true }));
    const caller = new AbortController();
    await expect(fetchWithRouteTimeout(globalThis.fetch, `${server.url}/slow`, { signal: caller.signal }, 40)).rejects.toThrow('Request timed out.');
  });

  it("aborts when the caller's signal aborts, after the response started too", async () => {
    server.setHandler(() => ({ hang: true }));
    const caller = new AbortController();
    const pending = fetchWithRouteTimeout(globalThis.fetch, `${server.url}/slow`, { signal: caller.signal }, 60_000);
    caller.abort();
    await expect(pending).rejects.toThrow('Request timed out.');
  });

  it('lets other failures through unchanged', async () => {
    const transport = vi.fn(async () => {
      throw new TypeError('network down');
    });
    await expect(fetchWithRouteTimeout(transport, 'http://h/x', undefined, 1000)).rejects.toThrow('network down');
  });
});

describe('authorization and directory headers', () => {
  it.each([
    [{ token: 'abc', mode: 'tarnwell' as const }, 'Bearer abc'],
    [{ token: '', mode: 'tarnwell' as const }, undefined],
    [{ username: 'u', password: 'p' }, `Basic ${Buffer.from('u:p').toString('base64')}`],
    [{ username: 'ü', password: 'pä' }, `Basic ${Buffer.from('ü:pä', 'utf8').toString('base64')}`],
    [{ username: 'u', password: '' }, undefined],
    [null, undefined],
  ])('%j gives %s', (auth, expected) => {
    expect(opencodeAuthorization(auth)).toBe(expected);
  });

  it.each([
    ['  /home/a/project  ', '/home/a/project'],
    ['/home/用户/项目', encodeURIComponent('/home/用户/项目')],
    ['   ', undefined],
    [null, undefined],
  ])('directory %j is sent as %j', (directory, expected) => {
    expect(encodeDirectoryHeader(directory)).toBe(expected);
  });
});

describe('direct posts', () => {
  it('posts JSON with the directory header and answers in the SDK shape', async () => {
    server.setHandler(() => ({ status: 204 }));
    const result = await postOpencodeJson(globalThis.fetch, server.url, '/session/s/prompt_async', { a: 1 }, { directory: '/工作', headers: { Authorization: 'Basic x' } });
    expect(result.data).toEqual({});
    const request = server.last();
    expect(request.headers['x-opencode-directory']).toBe(encodeURIComponent('/工作'));
    expect(request.headers.authorization).toBe('Basic x');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.body).toEqual({ a: 1 });
  });

  it('returns a non-JSON failure body as text, or throws it when asked', async () => {
    server.setHandler(() => ({ status: 400, text: 'bad things' }));
    const result = await postOpencodeJson(globalThis.fetch, server.url, '/x', {});
    expect(result.error).toBe('bad things');
    expect(() => unwrapSdkResult(result)).toThrow('bad things');
    server.setHandler(() => ({ status: 400, json: { name: 'BadRequest', data: { message: 'no' } } }));
    await expect(postOpencodeJson(globalThis.fetch, server.url, '/x', {}, { throwOnError: true })).rejects.toEqual({ name: 'BadRequest', data: { message: 'no' } });
  });

  it.each([
    [{ data: { a: 1 } }, { a: 1 }],
    [{ error: new Error('boom') }, 'boom'],
    [{ error: 'text failure' }, 'text failure'],
    [{ error: { name: 'X' } }, '{"name":"X"}'],
    [{ error: '' }, 'Unknown error'],
    [{}, 'Unknown error'],
  ])('unwraps %j', (result, expected) => {
    if (typeof expected === 'string') expect(() => unwrapSdkResult(result)).toThrow(expected);
    else expect(unwrapSdkResult(result)).toEqual(expected);
  });

  it.each([
    ['a refusal of OpenCode (400)', 400, true],
    ['a session OpenCode does not know (404)', 404, true],
    ['a failure inside OpenCode (500)', 500, true],
    ['a host in between without its engine (502)', 502, false],
    ['a server not serving yet (503)', 503, false],
    ['credentials of an engine that moved on (401)', 401, false],
    ['no answer at all', null, false],
  ])('tells %s apart from a request worth making again', (_, status, refusal) => {
    const result = { error: { name: 'X', data: { message: 'why' } }, ...(status === null ? {} : { response: new Response(null, { status }) }) };
    let thrown: unknown;
    try {
      unwrapSdkResult(result);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(Error);
    expect((thrown as { status: unknown }).status).toBe(status);
    expect(isOpencodeRefusal(thrown)).toBe(refusal);
    expect(isOpencodeRefusal(new Error('Request timed out.'))).toBe(false);
  });
});

describe('createOpencodeApiClient', () => {
  it('in the desktop runtime sends every request through the host with the auth header', async () => {
    const hostFetch = installDesktopBridge();
    server.setHandler(() => ({ json: [] }));
    const client = createOpencodeApiClient(server.url, '/proj', { username: 'u', password: 'p' });
    unwrapSdkResult(await client.session.list({ directory: '/proj', roots: false, limit: 200 }));
    expect(hostFetch).toHaveBeenCalledTimes(1);
    const request = server.last();
    expect(request.rawPath).toBe('/session');
    expect(request.query).toMatchObject({ directory: '/proj', roots: 'false', limit: '200' });
    expect(request.headers.authorization).toBe(`Basic ${Buffer.from('u:p').toString('base64')}`);
  });

  it('in the web preview uses the page fetch with the header as a default header', async () => {
    const realFetch = globalThis.fetch;
    const pageFetch = vi.fn((input: string | URL | Request, init?: RequestInit) => realFetch(input, init));
    vi.stubGlobal('fetch', pageFetch);
    server.setHandler(() => ({ json: { healthy: true, version: 'x' } }));
    const client = createOpencodeApiClient(server.url, null, { token: 'tok', mode: 'tarnwell' });
    await expect(waitForOpencodeHealthy(client)).resolves.toEqual({ healthy: true, version: 'x' });
    expect(pageFetch).toHaveBeenCalled();
    expect(server.last().headers.authorization).toBe('Bearer tok');
  });

  it('keeps a request that already carries an Authorization header', async () => {
    installDesktopBridge();
    const client = createOpencodeApiClient(server.url, null, { username: 'u', password: 'p' });
    await client.config.get({}, { headers: { Authorization: 'Bearer mine' } });
    expect(server.last().headers.authorization).toBe('Bearer mine');
  });

  it('sends reasoning_effort as a top-level body key through the direct post', async () => {
    installDesktopBridge();
    server.setHandler(() => ({ status: 204 }));
    const client = createOpencodeApiClient(server.url, '/proj', { username: 'u', password: 'p' });
    const params = { sessionID: 'ses/1', model: { providerID: 'openai', modelID: 'gpt-5-codex' }, reasoning_effort: 'high', parts: [{ type: 'text', text: 'hi' }] };
    const result = await client.session.promptAsync(params as never);
    expect(result.data).toEqual({});
    const request = server.last();
    expect([request.method, request.rawPath]).toEqual(['POST', '/session/ses%2F1/prompt_async']);
    expect(request.body).toEqual({ model: { providerID: 'openai', modelID: 'gpt-5-codex' }, reasoning_effort: 'high', parts: [{ type: 'text', text: 'hi' }] });
    expect(request.headers['x-opencode-directory']).toBe('/proj');
    expect(request.headers.authorization).toMatch(/^Basic /);

    await client.session.command({ sessionID: 's', command: 'review', reasoning_effort: 'low', directory: '/other' } as never);
    expect(server.last().rawPath).toBe('/session/s/command');
    expect(server.last().body).toEqual({ command: 'review', reasoning_effort: 'low' });
    expect(server.last().headers['x-opencode-directory']).toBe('/other');
  });

  it('percent-encodes ids and names placed in paths', async () => {
    installDesktopBridge();
    const client = createOpencodeApiClient(server.url, '/proj', null);
    await client.session.delete({ sessionID: 'a/b c' });
    await client.permission.reply({ requestID: 'p/1', reply: 'once' });
    await client.mcp.connect({ name: '../x' });
    expect(server.requests.slice(-3).map((r) => `${r.method} ${r.rawPath}`)).toEqual([
      'DELETE /session/a%2Fb%20c',
      'POST /permission/p%2F1/reply',
      'POST /mcp/..%2Fx/connect',
    ]);
  });

  it('leaves prompts without reasoning_effort to the SDK', async () => {
    installDesktopBridge();
    server.setHandler(() => ({ status: 204 }));
    const client = createOpencodeApiClient(server.url, '/proj', null);
    await client.session.promptAsync({ sessionID: 's', variant: 'high', parts: [{ type: 'text', text: 'hi' }] });
    expect(server.last().rawPath).toBe('/session/s/prompt_async');
    expect(server.last().body).toEqual({ variant: 'high', parts: [{ type: 'text', text: 'hi' }] });
    expect(server.last().headers.authorization).toBeUndefined();
  });
});

describe('waitForOpencodeHealthy', () => {
  const fakeClient = (answers: Array<() => Promise<{ data?: unknown; error?: unknown }>>) => {
    let call = 0;
    return { global: { health: () => answers[Math.min(call++, answers.length - 1)]() } } as never;
  };

  it('fails with "Server reported unhealthy" when the server stays unhealthy', async () => {
    const client = fakeClient([async () => ({ data: { healthy: false } })]);
    await expect(waitForOpencodeHealthy(client, { timeoutMs: 30, pollMs: 5 })).rejects.toThrow('Server reported unhealthy');
  });

  it('reports the last failure, or the timeout text when nothing was tried', async () => {
    const failing = fakeClient([async () => ({ error: new Error('connection refused') })]);
    await expect(waitForOpencodeHealthy(failing, { timeoutMs: 30, pollMs: 5 })).rejects.toThrow('connection refused');
    await expect(waitForOpencodeHealthy(failing, { timeoutMs: 0 })).rejects.toThrow('Timed out waiting for server health');
  });

  it('returns once healthy', async () => {
    const client = fakeClient([async () => ({ data: { healthy: false } }), async () => ({ data: { healthy: true, version: '1' } })]);
    await expect(waitForOpencodeHealthy(client, { timeoutMs: 5000, pollMs: 1 })).resolves.toEqual({ healthy: true, version: '1' });
  });

  // OpenCode takes connections a while before it answers, and never answers a
  // request taken then: such a probe must not hold the wait.
  describe('with probes that are never answered', () => {
    afterEach(() => vi.useRealTimers());
    const never = () => new Promise<never>(() => {});

    it('answers with the first healthy probe sent beside one still out', async () => {
      vi.useFakeTimers();
      const health = vi.fn();
      health.mockImplementationOnce(never).mockImplementation(async () => ({ data: { healthy: true, version: '2' } }));
      const waited = waitForOpencodeHealthy({ global: { health } } as never, { timeoutMs: 60_000, pollMs: 250 });
      await vi.advanceTimersByTimeAsync(250);
      await expect(waited).resolves.toEqual({ healthy: true, version: '2' });
      expect(health).toHaveBeenCalledTimes(2);
    });

    it('keeps a few out at once and fails at its own deadline', async () => {
      vi.useFakeTimers();
      const health = vi.fn(never);
      const waited = waitForOpencodeHealthy({ global: { health } } as never, { timeoutMs: 5_000, pollMs: 250 });
      const failed = expect(waited).rejects.toThrow('Timed out waiting for server health');
      await vi.advanceTimersByTimeAsync(5_000);
      await failed;
      expect(health).toHaveBeenCalledTimes(healthProbesAtOnce);
    });
  });
});
