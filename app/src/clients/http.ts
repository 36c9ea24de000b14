// HTTP plumbing shared by the interface's service clients: which fetch carries
// a request, and one request raced against its deadline.
//
// In the desktop window the page's own fetch reaches only its own origin and
// the local engine's address, so calls go through the bridge's fetch: the
// bridge hands a request for the engine's address to the page's own fetch (the
// web view's network stack, fast for large bodies and event streams) and
// every other one to the host's fetch (streaming, abortable). The web preview
// uses the page's fetch. Both are looked up at call time.
import { hostBridge } from '@/core/bridge/host';

export const REQUEST_TIMED_OUT = 'Request timed out.';

export type Transport = (input: Request | string | URL, init?: RequestInit) => Promise<Response>;

/** The host's fetch in the desktop runtime, the page's fetch in the web preview. */
export function platformFetch(input: Request | string | URL, init?: RequestInit): Promise<Response> {
  const bridge = hostBridge();
  if (bridge) return bridge.fetch(input as string | URL, init);
  return globalThis.fetch(input, init);
}

export function isAbortError(error: unknown): boolean {
  return error !== null && typeof error === 'object' && (error as { name?: unknown }).name === 'AbortError';
}

function requestUrl(input: Request | string | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

export { requestUrl };

/**
 * Sends one request that fails with "Request timed out." when `timeoutMs`
 * passes before the response starts, or when it is aborted. The caller's own
 * signal (in `init` or on the request) stays connected: aborting it aborts the
 * request even after the response arrived, so a streamed body stops too. The
 * body itself is not under the deadline.
 */
export async function fetchWithDeadline(
  transport: Transport,
  input: Request | string | URL,
  init: RequestInit | undefined,
  timeoutMs: number,
): Promise<Response> {
  if (!(Number.isFinite(timeoutMs) && timeoutMs > 0)) return transport(input, init);
  const controller = new AbortController();
  const callerSignal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (callerSignal) {
    if (callerSignal.aborted) controller.abort(callerSignal.reason);
    else callerSignal.addEventListener('abort', () => controller.abort(callerSignal.reason), { once: true });
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error(REQUEST_TIMED_OUT));
    }, timeoutMs);
  });
  try {
    return await Promise.race([transport(input, { ...init, signal: controller.signal }), deadline]);
  } catch (error) {
    if (isAbortError(error) || controller.signal.aborted) throw new Error(REQUEST_TIMED_OUT);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

/** Percent-encodes one path segment; every outside value in a path goes through it. */
export const segment = (value: string | number): string => encodeURIComponent(String(value));
