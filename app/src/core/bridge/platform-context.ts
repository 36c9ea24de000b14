import { createContext, useContext } from 'react';

export interface OpenLinkOptions {
  /** Reject when the host could not open the address, instead of ignoring it. */
  reportFailure?: boolean;
}

export interface PlatformBridge {
  platform: 'desktop' | 'web';
  /**
   * Opens an address in the system browser (a new tab in the web preview).
   * A failure is ignored unless `reportFailure` asks for it to reject.
   */
  openLink(url: string, options?: OpenLinkOptions): void | Promise<void>;
  restart(): void | Promise<void>;
  notify(title: string, description?: string): void;
  /** HTTP outside the page's origin rules in the desktop host; the page's fetch in the web preview. */
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
}

export const PlatformContext = createContext<PlatformBridge | null>(null);

export function usePlatform(): PlatformBridge {
  const platform = useContext(PlatformContext);
  if (!platform) throw new Error('Platform context is missing');
  return platform;
}
