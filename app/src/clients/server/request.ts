// Request helpers of the Tarnwell server client: the JSON request with its
// error shape and the expired-sign-in event, a probe that never throws, a raw
// upload and a binary download.
import { fetchWithDeadline, platformFetch } from '../http';

export const serverRequestTimeoutMs = 10_000;
export const API_401_EVENT = 'tarnwell:api-401';

export class TarnwellServerError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details: unknown;

  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.name = 'TarnwellServerError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

/**
 * Whether a request to the Tarnwell server failed without an answer from it
 * (not running, refused, timed out), as opposed to an answer refusing it.
 */
export const serverUnreachable = (error: unknown): boolean => !(error instanceof TarnwellServerError);

export interface ServerRequestOptions {
  method?: string;
  token?: string | null;
  hostToken?: string | null;
  body?: unknown;
  timeoutMs?: number;
  signal?: AbortSignal;
}

export function serverAuthHeaders(token?: string | null, hostToken?: string | null): Record<string, string> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (hostToken) headers['X-Tarnwell-Host-Token'] = hostToken;
  return headers;
}

export function serverJsonHeaders(token?: string | null, hostToken?: string | null): Record<string, string> {
  return { 'Content-Type': 'application/json', ...serverAuthHeaders(token, hostToken) };
}

function send(url: string, options: ServerRequestOptions, headers: Record<string, string>, body?: BodyInit): Promise<Response> {
  return fetchWithDeadline(
    platformFetch,
    url,
    { method: options.method ?? 'GET', headers, body, signal: options.signal },
    options.timeoutMs ?? serverRequestTimeoutMs,
  );
}

function parseMaybe(text: string): { ok: true; value: unknown } | { ok: false } {
  if (!text) return { ok: true, value: null };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

const textField = (value: unknown, key: string): string | undefined => {
  if (value === null || typeof value !== 'object') return undefined;
  const field = (value as Record<string, unknown>)[key];
  return typeof field === 'string' ? field : undefined;
};

/** The error of a failure status; a body that is not JSON still gives the status. */
export function serverErrorFrom(response: Response, body: unknown): TarnwellServerError {
  const code = textField(body, 'code') ?? 'request_failed';
  const message = textField(body, 'message') ?? (response.statusText || `Request failed (${response.status})`);
  const details = body !== null && typeof body === 'object' ? (body as { details?: unknown }).details : undefined;
  return new TarnwellServerError(response.status, code, message, details);
}

function announceExpiredSignIn(): void {
  if (typeof window !== 'undefined' && typeof window.dispatchEvent === 'function') window.dispatchEvent(new Event(API_401_EVENT));
}

/** A JSON request: the parsed answer (null when empty), or a TarnwellServerError. */
export async function tarnwellServerRequest<T = unknown>(baseUrl: string, path: string, options: ServerRequestOptions = {}): Promise<T> {
  const body = options.body === undefined ? undefined : JSON.stringify(options.body);
  const response = await send(baseUrl + path, options, serverJsonHeaders(options.token, options.hostToken), body);
  const text = await response.text();
  const parsed = parseMaybe(text);
  if (!response.ok) {
    if (response.status === 401) announceExpiredSignIn();
    throw serverErrorFrom(response, parsed.ok ? parsed.value : null);
  }
  if (!parsed.ok) return JSON.parse(text) as T; // throws the parse error
  return parsed.value as T;
}

export interface ProbeResult {
  ok: boolean;
  status: number;
  json: unknown;
}

/** A request whose HTTP status never throws and never announces a 401. */
export async function tarnwellServerProbe(baseUrl: string, path: string, options: ServerRequestOptions = {}): Promise<ProbeResult> {
  const body = options.body === undefined ? undefined : JSON.stringify(options.body);
  const response = await send(baseUrl + path, options, serverJsonHeaders(options.token, options.hostToken), body);
  const parsed = parseMaybe(await response.text());
  return { ok: response.ok, status: response.status, json: parsed.ok ? parsed.value : null };
}

export interface UploadResult {
  ok: boolean;
  status: number;
  text: string;
}

/** Sends a body unchanged (a multipart form sets its own content type). */
export async function tarnwellServerUpload(
  baseUrl: string,
  path: string,
  body: BodyInit,
  options: ServerRequestOptions = {},
): Promise<UploadResult> {
  const response = await send(baseUrl + path, { method: 'POST', ...options }, serverAuthHeaders(options.token, options.hostToken), body);
  return { ok: response.ok, status: response.status, text: await response.text() };
}

export interface DownloadResult {
  data: Uint8Array;
  contentType: string | null;
  filename: string | null;
}

/** The file name of a Content-Disposition header: the UTF-8 form first. */
export function filenameFromDisposition(header: string | null): string | null {
  if (!header) return null;
  const extended = /filename\*\s*=\s*(?:UTF-8|utf-8)''([^;]+)/.exec(header);
  if (extended) {
    try {
      return decodeURIComponent(extended[1].trim());
    } catch {
      // fall through to the plain form
    }
  }
  const plain = /(?:^|;)\s*filename\s*=\s*("([^"]*)"|[^;]+)/i.exec(header);
  if (plain) return (plain[2] ?? plain[1]).trim();
  return null;
}

export async function tarnwellServerDownload(baseUrl: string, path: string, options: ServerRequestOptions = {}): Promise<DownloadResult> {
  const response = await send(baseUrl + path, options, serverAuthHeaders(options.token, options.hostToken));
  if (!response.ok) {
    const parsed = parseMaybe(await response.text());
    throw serverErrorFrom(response, parsed.ok ? parsed.value : null);
  }
  return {
    data: new Uint8Array(await response.arrayBuffer()),
    contentType: response.headers.get('Content-Type'),
    filename: filenameFromDisposition(response.headers.get('Content-Disposition')),
  };
}
