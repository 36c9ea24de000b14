// The interface's client of a workspace's OpenCode server: the SDK's v2
// client with our transport (the host's fetch in the desktop window, the
// page's fetch in the web preview), our authentication header and a deadline
// per route. Prompt and command posts that carry a reasoning-effort override
// bypass the generated client, which would drop that key. Clients are cheap:
// make one per call from a connection, keep none.
import { createOpencodeClient, type OpencodeClient } from '@opencode-ai/sdk/v2/client';

import { isDesktopRuntime } from '@/core/bridge/runtime';
import { configSyntaxErrorText } from '@/lib/engine-config-error';
import { fetchWithDeadline, platformFetch, requestUrl, segment, type Transport } from '../http';

export const opencodeRequestTimeoutMs = 10_000;
export const promptRequestTimeoutMs = 60_000;
export const oauthRequestTimeoutMs = 300_000;
export const mcpAuthRequestTimeoutMs = 90_000;
// A health probe is asked again until it answers; one that lands while a
// restarted OpenCode accepts connections but does not serve yet is never
// answered, so it is given up soon instead of holding the wait for 10 s.
export const healthRequestTimeoutMs = 2_500;

export type OpencodeAuth = { token: string; mode: 'tarnwell' } | { username: string; password: string };

export type OpencodeApiClient = OpencodeClient;

export interface DirectPostOptions {
  headers?: Record<string, string>;
  directory?: string | null;
  throwOnError?: boolean;
}

export type DirectPostResult =
  | { data: unknown; error?: undefined; request: Request; response: Response }
  | { data?: undefined; error: unknown; request: Request; response: Response };

function utf8Base64(text: string): string {
  let binary = '';
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The Authorization header value for an auth, or undefined. */
export function opencodeAuthorization(auth: OpencodeAuth | null | undefined): string | undefined {
  if (!auth) return undefined;
  if ('mode' in auth && auth.mode === 'tarnwell' && auth.token) return `Bearer ${auth.token}`;
  const { username, password } = auth as { username?: string; password?: string };
  if (username && password) return `Basic ${utf8Base64(`${username}:${password}`)}`;
  return undefined;
}

const PROMPT_ROUTE = /\/session\/[^/?#]+\/(?:prompt_async|command)\b/;
const OAUTH_CALLBACK = /\/mcp\/auth\/callback\b/;
const MCP_AUTH = /\/mcp\/.*auth\b/;
const HEALTH = /\/global\/health(?:[?#]|$)/;
const SESSIONS = /\/session\/?(?:[?#]|$)/;

/**
 * The deadline of one request, by its URL (and method); the first matching
 * rule wins. Creating a session is the first half of sending a prompt to a
 * new conversation: an engine busy loading the folder answers it as late as
 * the prompt itself, and one given up early is made all the same.
 */
export function opencodeTimeoutFor(url: string, defaultMs: number, method = 'GET'): number {
  if (PROMPT_ROUTE.test(url) || (method.toUpperCase() === 'POST' && SESSIONS.test(url))) return Math.max(defaultMs, promptRequestTimeoutMs);
  if (url.includes('/provider/oauth/') || OAUTH_CALLBACK.test(url)) return Math.max(defaultMs, oauthRequestTimeoutMs);
  if (MCP_AUTH.test(url)) return Math.max(defaultMs, mcpAuthRequestTimeoutMs);
  if (HEALTH.test(url)) return Math.min(defaultMs, healthRequestTimeoutMs);
  return defaultMs;
}

/** One request under the deadline of its route (see fetchWithDeadline). */
export function fetchWithRouteTimeout(
  transport: Transport,
  input: Request | string | URL,
  init: RequestInit | undefined,
  defaultMs: number = opencodeRequestTimeoutMs,
): Promise<Response> {
  const method = init?.method ?? (input instanceof Request ? input.method : 'GET');
  return fetchWithDeadline(transport, input, init, opencodeTimeoutFor(requestUrl(input), defaultMs, method));
}

/** The desktop transport: the host's fetch with the auth header and the route deadlines (`defaultMs` for ordinary routes). */
export function createAuthorizedFetch(
  auth: OpencodeAuth | null | undefined,
  transport: Transport = platformFetch,
  defaultMs: number = opencodeRequestTimeoutMs,
): Transport {
  const authorization = opencodeAuthorization(auth);
  return (input, init) => {
    if (authorization) {
      if (input instanceof Request && init?.headers === undefined) {
        if (!input.headers.has('authorization')) input.headers.set('Authorization', authorization);
      } else {
        const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
        if (!headers.has('authorization')) headers.set('Authorization', authorization);
        init = { ...init, headers };
      }
    }
    return fetchWithRouteTimeout(transport, input, init, defaultMs);
  };
}

/**
 * The failure of one request to OpenCode. `status` is the HTTP status when the
 * server answered (it refused), null when no answer came (no connection, the
 * deadline, an aborted request): then it may or may not have acted on it.
 */
export class OpencodeRequestError extends Error {
  readonly status: number | null;
  constructor(message: string, status: number | null) {
    super(message);
    this.name = 'OpencodeRequestError';
    this.status = status;
  }
}

// Answers that come from what stands between us and OpenCode (a host or a
// daemon passing requests on) or from a server that took nothing: the request
// is worth making again once the engine answers.
const PASSING_STATUSES = new Set([401, 408, 429, 502, 503, 504]);

/** Whether OpenCode itself answered the request with a refusal (a status that asking again will not change). */
export function isOpencodeRefusal(error: unknown): boolean {
  return error instanceof OpencodeRequestError && error.status !== null && !PASSING_STATUSES.has(error.status);
}

/** The directory header value of a direct post: ASCII as is, anything else percent-encoded. */
export function encodeDirectoryHeader(directory: string | null | undefined): string | undefined {
  const trimmed = directory?.trim() ?? '';
  if (!trimmed) return undefined;
  // eslint-disable-next-line no-control-regex
  return /[^\x00-\x7f]/.test(trimmed) ? encodeURIComponent(trimmed) : trimmed;
}

/** A JSON POST outside the SDK, answered in the SDK's result shape. */
export async function postOpencodeJson(
  transport: Transport,
  baseUrl: string,
  path: string,
  body: unknown,
  options: DirectPostOptions = {},
): Promise<DirectPostResult> {
  const headers: Record<string, string> = { ...options.headers, 'Content-Type': 'application/json' };
  const directory = encodeDirectoryHeader(options.directory);
  if (directory) headers['x-opencode-directory'] = directory;
  const request = new Request(baseUrl + path, { method: 'POST', headers, body: JSON.stringify(body) });
  let response: Response;
  try {
    response = await transport(request);
  } catch (error) {
    // no answer came: whether the server took the post is not known
    throw new OpencodeRequestError((error instanceof Error && error.message) || 'Unknown error', null);
  }
  const text = await response.text();
  if (response.ok) {
    let data: unknown = {};
    if (response.status !== 204 && text) data = JSON.parse(text);
    return { data, request, response };
  }
  let error: unknown = text;
  try {
    error = JSON.parse(text);
  } catch {
    // not JSON: the text itself is the error
  }
  if (options.throwOnError) throw error;
  return { error, request, response };
}

type PostParameters = { sessionID: string; directory?: string; [key: string]: unknown };
type PostOptions = { throwOnError?: boolean; [key: string]: unknown } | undefined;

/**
 * A client for one OpenCode server. `session.promptAsync` and `session.command`
 * send a `reasoning_effort` parameter as a top-level body key through a direct
 * post; without it they are the SDK's own.
 */
/** `timeoutMs`: the deadline of ordinary routes, in place of `opencodeRequestTimeoutMs` (routes with deadlines of their own keep them). */
export function createOpencodeApiClient(
  baseUrl: string,
  directory?: string | null,
  auth?: OpencodeAuth | null,
  { timeoutMs = opencodeRequestTimeoutMs }: { timeoutMs?: number } = {},
): OpencodeApiClient {
  const desktop = isDesktopRuntime();
  const authorization = opencodeAuthorization(auth);
  const headers: Record<string, string> = !desktop && authorization ? { Authorization: authorization } : {};
  const transport: Transport = desktop
    ? createAuthorizedFetch(auth, platformFetch, timeoutMs)
    : (input, init) => fetchWithRouteTimeout(platformFetch, input, init, timeoutMs);
  const client = createOpencodeClient({
    baseUrl,
    directory: directory ?? undefined,
    headers,
    fetch: transport as typeof fetch,
  });

  const session = client.session;
  const direct = (route: 'prompt_async' | 'command', parameters: PostParameters, options: PostOptions) => {
    const { sessionID, directory: given, ...body } = parameters;
    return postOpencodeJson(transport, baseUrl, `/session/${segment(sessionID)}/${route}`, body, {
      headers,
      directory: given ?? directory,
      throwOnError: options?.throwOnError,
    });
  };
  const promptAsync = session.promptAsync.bind(session);
  const command = session.command.bind(session);
  Object.assign(session, {
    promptAsync: (parameters: PostParameters, options?: PostOptions) =>
      'reasoning_effort' in parameters ? direct('prompt_async', parameters, options) : promptAsync(parameters as never, options as never),
    command: (parameters: PostParameters, options?: PostOptions) =>
      'reasoning_effort' in parameters ? direct('command', parameters, options) : command(parameters as never, options as never),
  });
  return client;
}

/** A request that got no answer from OpenCode itself: it is worth asking again once the engine answers. */
export function isUnansweredRequest(error: unknown): boolean {
  return error instanceof OpencodeRequestError && !isOpencodeRefusal(error);
}

/** The data of an SDK (or direct-post) result, or an error with its text (and the answer's status, when one came). */
export function unwrapSdkResult<T>(result: { data?: T; error?: unknown; response?: Response }): T {
  if (result.data !== undefined) return result.data as T;
  const error = result.error;
  let text: string;
  const config = configSyntaxErrorText(error);
  if (config) text = config;
  else if (error instanceof Error) text = error.message;
  else if (typeof error === 'string') text = error;
  else {
    try {
      text = JSON.stringify(error) ?? '';
    } catch {
      text = '';
    }
  }
  throw new OpencodeRequestError(text || 'Unknown error', typeof result.response?.status === 'number' ? result.response.status : null);
}

export interface HealthRecord {
  healthy: boolean;
  version?: string;
  [key: string]: unknown;
}

/** Health probes a wait keeps out at once, at most. */
export const healthProbesAtOnce = 3;

/**
 * Polls `global.health` until it reports healthy or `timeoutMs` passes. An
 * OpenCode that is still starting may take a connection and never answer the
 * request on it, even once it serves; so a probe still out after `pollMs` does
 * not hold the wait: the next one goes out beside it (a few at a time), and
 * the first healthy answer ends the wait.
 */
export function waitForOpencodeHealthy(
  client: Pick<OpencodeApiClient, 'global'>,
  { timeoutMs = 10_000, pollMs = 250 }: { timeoutMs?: number; pollMs?: number } = {},
): Promise<HealthRecord> {
  return new Promise<HealthRecord>((resolve, reject) => {
    const start = Date.now();
    let lastError = '';
    let out = 0;
    let done = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (record: HealthRecord | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (record) resolve(record);
      else reject(new Error(lastError || 'Timed out waiting for server health'));
    };
    // The next probe, `pollMs` after the last one went out or failed.
    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(probe, pollMs);
    };
    const probe = () => {
      if (done) return;
      if (Date.now() - start >= timeoutMs) return finish(null);
      if (out >= healthProbesAtOnce) return schedule();
      out += 1;
      schedule();
      void Promise.resolve()
        .then(() => client.global.health())
        .then(
          (result) => {
            const record = unwrapSdkResult(result) as HealthRecord;
            if (record?.healthy === true) return finish(record);
            lastError = 'Server reported unhealthy';
          },
          (error: unknown) => {
            lastError = (error instanceof Error && error.message) || 'Unknown error';
          },
        )
        .catch((error: unknown) => {
          lastError = (error instanceof Error && error.message) || 'Unknown error';
        })
        .finally(() => {
          out -= 1;
        });
    };
    probe();
  });
}
