import { useContext, useMemo, useState, type ReactNode } from 'react';

import { PlatformContext } from '@/core/bridge/platform-context';
import { LinkSafetyContext, type LinkSafety } from './link-safety-context';
import { LinkSafetyDialog } from './link-safety-dialog';

/**
 * Holds the one link-confirmation dialog of a view. Nested providers defer to
 * the outer one, so markdown can bring its own without doubling dialogs.
 */
export function LinkSafetyProvider({ children }: { children: ReactNode }) {
  const outer = useContext(LinkSafetyContext);
  const platform = useContext(PlatformContext);
  const [url, setUrl] = useState<string | null>(null);
  const value = useMemo<LinkSafety>(() => ({ confirmLink: (next) => setUrl(next) }), []);
  if (outer) return children;

  const open = (target: string) => {
    const trimmed = target.trim();
    if (!trimmed) return;
    if (platform) void platform.openLink(trimmed);
    else window.open(trimmed, '_blank', 'noopener,noreferrer');
  };

  return (
    <LinkSafetyContext.Provider value={value}>
      {children}
      <LinkSafetyDialog url={url} onOpen={open} onClose={() => setUrl(null)} />
    </LinkSafetyContext.Provider>
  );
}
