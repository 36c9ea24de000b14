// Connect-remote deep links, from the page address, the deep-link queue and
// the deep-link event. A link comes from outside this window (a web page, a
// second launch, a paste), so nothing connects until the user has seen the
// host and the worker it names and said yes, whatever its autoConnect says.
// The same link delivered twice within 1.5 s is handled once.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import type { RemoteWorkspaceDefaults } from '@/clients/bundles/bundle-link-provider';
import { DEEP_LINK_EVENT, drainDeepLinks, removeQueuedDeepLinks, requeueDeepLinks, type DeepLinkEventDetail } from '@/core/bridge/deep-links';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import type { WorkspaceInfo } from '@/clients/native/types';
import type { RemoteWorkspaceInput } from '../workbench/workbench-types';
import { parseConnectRemoteLink, stripConnectRemoteParams, workerForLinkHost, workerLabel, type ConnectRemoteLink } from './connect-remote-link';

export const CONNECT_REMOTE_DEDUPE_MS = 1_500;

export interface RemoteConnectLinkWorkbench {
  workspaces?: readonly WorkspaceInfo[];
  createRemoteWorkspace(input: RemoteWorkspaceInput): Promise<void>;
}

export interface RemoteConnectLinkContextValue {
  /** Values offered to the remote-worker form, or null. */
  defaults: RemoteWorkspaceDefaults | null;
  clearDefaults(): void;
  /** The link waiting for the user's answer, or null. */
  pendingLink: ConnectRemoteLink | null;
  /** The worker already added for the pending link's host; connecting replaces it and keeps its name. */
  pendingExisting: WorkspaceInfo | null;
  connecting: boolean;
  confirmPendingLink(): Promise<void>;
  editPendingLink(): void;
  dismissPendingLink(): void;
}

const RemoteConnectLinkContext = createContext<RemoteConnectLinkContextValue | null>(null);

export function useRemoteConnectLink(): RemoteConnectLinkContextValue {
  const value = useContext(RemoteConnectLinkContext);
  if (!value) throw new Error('Remote connect link context is missing');
  return value;
}

const defaultsOf = (link: ConnectRemoteLink): RemoteWorkspaceDefaults => ({
  tarnwellHostUrl: link.tarnwellHostUrl.trim(),
  tarnwellToken: link.tarnwellToken.trim(),
  directory: '',
  displayName: link.displayName?.trim() ?? '',
});

export function RemoteConnectLinkProvider({ children, workbench }: { children: ReactNode; workbench: RemoteConnectLinkWorkbench }) {
  const [defaults, setDefaults] = useState<RemoteWorkspaceDefaults | null>(null);
  const [pending, setPending] = useState<ConnectRemoteLink[]>([]);
  const [connecting, setConnecting] = useState(false);
  const seen = useRef(new Map<string, number>());
  const workbenchRef = useRef(workbench);
  workbenchRef.current = workbench;

  const intake = useCallback((urls: readonly string[], { keepUnhandled = true, consumeClaimed = false } = {}) => {
    const now = Date.now();
    for (const [url, at] of seen.current) if (now - at > CONNECT_REMOTE_DEDUPE_MS) seen.current.delete(url);
    const claimed = new Set<string>();
    const unhandled: string[] = [];
    const links: ConnectRemoteLink[] = [];
    for (const raw of urls) {
      const url = raw.trim();
      if (!url || seen.current.has(url)) continue;
      const link = parseConnectRemoteLink(url);
      if (!link) {
        unhandled.push(raw);
        continue;
      }
      seen.current.set(url, now);
      claimed.add(raw);
      links.push(link);
      const stripped = stripConnectRemoteParams(url);
      if (stripped && !isDesktopRuntime() && url === window.location.href) window.history.replaceState(window.history.state, '', stripped);
    }
    if (consumeClaimed && claimed.size) removeQueuedDeepLinks(window, claimed);
    if (keepUnhandled && unhandled.length) requeueDeepLinks(window, unhandled);
    if (links.length) setPending((current) => [...current, ...links]);
  }, []);

  useEffect(() => {
    let live = true;
    queueMicrotask(() => {
      if (!live) return;
      intake([window.location.href], { keepUnhandled: false });
      intake(drainDeepLinks(window));
    });
    const onLink = (event: Event) => intake((event as CustomEvent<DeepLinkEventDetail>).detail?.urls ?? [], { keepUnhandled: false, consumeClaimed: true });
    window.addEventListener(DEEP_LINK_EVENT, onLink);
    return () => {
      live = false;
      window.removeEventListener(DEEP_LINK_EVENT, onLink);
    };
  }, [intake]);

  const pendingLink = pending[0] ?? null;
  const workspaces = workbench.workspaces;
  const pendingExisting = useMemo(() => (pendingLink ? workerForLinkHost(workspaces ?? [], pendingLink) : null), [pendingLink, workspaces]);
  const next = useCallback(() => setPending((current) => current.slice(1)), []);

  const value = useMemo<RemoteConnectLinkContextValue>(
    () => ({
      defaults,
      clearDefaults: () => setDefaults(null),
      pendingLink,
      pendingExisting,
      connecting,
      async confirmPendingLink() {
        if (!pendingLink || connecting) return;
        const offered = defaultsOf(pendingLink);
        if (pendingExisting) offered.displayName = workerLabel(pendingExisting);
        setConnecting(true);
        try {
          await workbenchRef.current.createRemoteWorkspace(offered);
          setDefaults(null);
        } catch {
          // createRemoteWorkspace has shown why; the form keeps the values.
          setDefaults(offered);
        } finally {
          setConnecting(false);
          next();
        }
      },
      editPendingLink() {
        if (!pendingLink || connecting) return;
        setDefaults(defaultsOf(pendingLink));
        next();
      },
      dismissPendingLink() {
        if (!connecting) next();
      },
    }),
    [defaults, pendingLink, pendingExisting, connecting, next],
  );

  return <RemoteConnectLinkContext.Provider value={value}>{children}</RemoteConnectLinkContext.Provider>;
}
