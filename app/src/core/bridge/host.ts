// The desktop host's script bridge, as the host injects it into pages of the
// application's own origin. Absent in the web preview.

export type HostEventHandler = (payload: unknown, event: string) => void;

export interface HostBridge {
  /** Calls a native command; resolves with its JSON result, rejects with its error text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown> | ArrayBuffer | Uint8Array): Promise<T>;
  /** Calls an operation of a host facility (checked against the page's permissions). */
  host<T = unknown>(facility: string, operation: string, args?: Record<string, unknown>): Promise<T>;
  /** Subscribes to a native event; returns the unsubscribe function. */
  listen(event: string, handler: HostEventHandler): () => void;
  /**
   * HTTP for the page: the local engine's address through the page's own
   * fetch (its policy allows exactly that address), any other through the
   * host, outside the page's origin rules; streams the body either way.
   */
  fetch(input: string | URL, init?: RequestInit): Promise<Response>;
  /** A URL the page can load a local file from (within the allowed folders). */
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __CORVINA__?: HostBridge;
  }
}

export function hostBridge(): HostBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__CORVINA__;
}
