import { useMemo, type ReactNode } from 'react';

import { PlatformContext, type OpenLinkOptions, type PlatformBridge } from './platform-context';

/** Links that must be confirmed before they leave the application; none so far. */
export function requiresLinkConfirmation(_url: string): boolean {
  return false;
}

/**
 * Offers the platform bridge to the interface; the one place where opening a
 * link could be intercepted.
 */
export function ExternalLinkConfirmProvider({ platform, children }: { platform: PlatformBridge; children: ReactNode }) {
  const value = useMemo<PlatformBridge>(() => ({ ...platform, openLink: (url: string, options?: OpenLinkOptions) => platform.openLink(url, options) }), [platform]);
  return (
    <PlatformContext.Provider value={value}>
      <div style={{ display: 'contents' }}>{children}</div>
    </PlatformContext.Provider>
  );
}
