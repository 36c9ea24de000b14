// Requests to the account service: through the host's HTTP facility in the
// desktop (the page's own origin rules would refuse them), the page's fetch in
// the web preview; every request has a 10 s deadline.
import { hostBridge } from '../bridge/host';

export const AUTH_REQUEST_TIMEOUT_MS = 10_000;
export const AUTH_TIMEOUT_MESSAGE = 'Desktop auth request timed out.';
export const API_401_EVENT = 'tarnwell:api-401';

export class DesktopAuthTimeoutError extends Error {
  constructor() {
    super(AUTH_TIMEOUT_MESSAGE);
    this.name = 'DesktopAuthTimeoutError';
  }
}

export class DesktopAuthApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details?: unknown;

  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.name = 'DesktopAuthApiError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

/** A failure that says nothing about the session: the service could not be reached or broke. */
export function isTransientAuthFailure(error: unknown): boolean {
  if (error instanceof DesktopAuthTimeoutError || error instanceof TypeError) return true;
  return error instanceof DesktopAuthApiError && (error.status >= 500 || error.status === 0);
}

function pageFetch(): (url: string, init?: RequestInit) => Promise<Response> {
  const bridge = hostBridge();
  return bridge ? bridge.fetch.bind(bridge) : globalThis.fetch.bind(globalThis);
}

export async function desktopAuthFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const controller = !init.signal && typeof AbortController !== 'undefined' ? new AbortController() : undefined;
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      controller?.abort();
      reject(new DesktopAuthTimeoutError());
    }, AUTH_REQUEST_TIMEOUT_MS);
  });
  try {
    return await Promise.race([pageFetch()(url, controller ? { ...init, signal: controller.signal } : init), deadline]);
  } catch (error) {
    if (timedOut || (error instanceof DOMException && error.name === 'AbortError')) throw new DesktopAuthTimeoutError();
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

export interface AuthRequest {
  method?: 'GET' | 'POST';
  body?: unknown;
  token?: string;
}

export async function sendAuthRequest(url: string, request: AuthRequest): Promise<{ status: number; ok: boolean; body: unknown }> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  if (request.body !== undefined) headers['Content-Type'] = 'application/json';
  if (request.token) headers.Authorization = `Bearer ${request.token.trim()}`;
  const response = await desktopAuthFetch(url, {
    method: request.method ?? 'GET',
    headers,
    body: request.body === undefined ? undefined : JSON.stringify(request.body),
  });
  let body: unknown;
  try {
    const text = await response.text();
    body = text ? JSON.parse(text) : undefined;
  } catch {
    body = undefined;
  }
  return { status: response.status, ok: response.ok, body };
}

function field(body: unknown, key: string): unknown {
  return body !== null && typeof body === 'object' ? (body as Record<string, unknown>)[key] : undefined;
}

export function apiErrorFrom(status: number, body: unknown, code: string, message: string): DesktopAuthApiError {
  const bodyCode = field(body, 'code');
  const bodyMessage = field(body, 'message');
  return new DesktopAuthApiError(
    status,
    typeof bodyCode === 'string' && bodyCode ? bodyCode : code,
    typeof bodyMessage === 'string' && bodyMessage ? bodyMessage : message,
    field(body, 'details'),
  );
}

export async function desktopAuthRequestJson<T>(url: string, request: AuthRequest = {}): Promise<T> {
  const answer = await sendAuthRequest(url, request);
  if (answer.ok && answer.body !== undefined && answer.body !== null) return answer.body as T;
  if (answer.status === 401 && typeof window !== 'undefined') window.dispatchEvent(new Event(API_401_EVENT));
  throw apiErrorFrom(answer.status, answer.body, 'desktop_auth_request_failed', 'Desktop auth request failed.');
}
