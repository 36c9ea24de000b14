// Import-bundle deep links: takes them from the page address and the shared
// deep-link queue, checks that each bundle comes from the trusted share
// service (an untrusted one is not fetched until the user confirms), previews
// it and imports it into the current, another or a new workspace.
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { toast } from 'sonner';

import { DEEP_LINK_EVENT, drainDeepLinks, isLaunchLink, removeQueuedDeepLinks, requeueDeepLinks, type DeepLinkEventDetail } from '@/core/bridge/deep-links';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { onDemandComponent } from '@/core/routes/deferred-component';
import { errorMessageText } from '@/lib/redact';
import { pickDirectory } from '../native/dialogs';
import type { TarnwellServerInfo, WorkspaceInfo } from '../native/types';
import * as keys from '../queries/keys';
import { loadWorkspaceScope, serverClientFor, type ServerScope } from '../server/scope';
import type { WorkspaceConnection } from '../workspace-connection';
import { bundleImportPayload, describeBundle, fetchBundleFromUrl, type Bundle, type BundleSummary } from './bundles';
import { checkImport, importWithConsent, skippedFilesText, type ImportConsentRequest } from './import-consent';
import { classifyBundleUrl, dedupeBundleRequests, parseImportBundleLink, stripBundleLinkParams, type ImportBundleRequest } from './links';

export interface RemoteWorkspaceDefaults {
  tarnwellHostUrl: string;
  tarnwellToken: string;
  directory: string;
  displayName: string;
}

export interface BundleLinkWorkbench {
  selectedWorkspace: Pick<WorkspaceInfo, 'id'> | null;
  selectWorkspace(workspaceId: string, options?: { navigate?: boolean }): Promise<boolean>;
  createLocalWorkspace(options?: { preset?: string; folderPath?: string | null; navigate?: boolean }): Promise<WorkspaceInfo | null>;
  /** The folder for a new workspace, chosen by the user; null when the choice was cancelled (the folder chooser by default). */
  pickWorkspaceFolder?(): Promise<string | null>;
}

// Links this window already imported or turned down. The window's address and the host's launch
// links come again with every reload; the same link opened anew is offered again.
const HANDLED_LINKS_KEY = 'corvina.bundleLinks.handled';

function handledLinks(): string[] {
  try {
    const value: unknown = JSON.parse(window.sessionStorage.getItem(HANDLED_LINKS_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
  } catch {
    return [];
  }
}

function markLinkHandled(url: string | undefined) {
  if (!url) return;
  try {
    window.sessionStorage.setItem(HANDLED_LINKS_KEY, JSON.stringify([...handledLinks().filter((item) => item !== url), url].slice(-50)));
  } catch {
    // the link may be offered again after a reload
  }
}

/** What an import into the selected workspace would ask and leave out, as the server found it when the bundle was shown. */
export interface BundlePreview extends ImportConsentRequest {
  workspaceId: string;
}

export interface BundleLinkContextValue {
  activeBundle: { request: ImportBundleRequest; bundle: Bundle; summary: BundleSummary; preview?: BundlePreview } | null;
  /** What the server says the import would make OpenCode run, read or send, waiting for the user's answer. */
  consentRequest: ImportConsentRequest | null;
  answerConsent(agreed: boolean): void;
  activeWarning: { request: ImportBundleRequest; actualOrigin: string | null; configuredOrigin: string | null } | null;
  busy: boolean;
  error: string | null;
  queuedCount: number;
  remoteWorkspaceDefaults: RemoteWorkspaceDefaults | null;
  /** `agreed`: the preview's items the user ticked. */
  importIntoCurrentWorkspace(agreed?: readonly string[]): Promise<void>;
  importIntoWorkspace(workspaceId: string): Promise<void>;
  createLocalWorkspaceFromBundle(): Promise<void>;
  openRemoteWorkspaceForBundle(): void;
  clearRemoteWorkspaceDefaults(): void;
  confirmUntrustedImport(): Promise<void>;
  dismissPrompt(): void;
}

// Shown only while a link waits for the user: its code comes when one does (or once the shell is idle).
export const bundleLinkDialog = onDemandComponent<{ hasSelectedWorkspace: boolean }>(() =>
  import('./bundle-link-dialog').then((m) => ({ default: m.BundleLinkDialog })),
);

const BundleLinkContext = createContext<BundleLinkContextValue | null>(null);

export function useBundleLink(): BundleLinkContextValue {
  const value = useContext(BundleLinkContext);
  if (!value) throw new Error('Bundle link context is missing');
  return value;
}

export const RECENT_LINK_MS = 1_500;

const declinedText = '未导入 Bundle，没有写入任何内容。';

/** Invalidates what an import can change in a workspace. */
export function invalidateWorkspaceQueries(queryClient: QueryClient, connection: WorkspaceConnection | null, serverInfo: TarnwellServerInfo | null) {
  const exact = [
    keys.opencodeConfigQueryKey(connection),
    keys.providerStateQueryKey(connection),
    keys.skillsQueryKey(connection),
    keys.mcpStatusQueryKey(connection),
    keys.serverSkillsQueryKey(connection, serverInfo),
    keys.serverCommandsQueryKey(connection, serverInfo),
    keys.serverMcpQueryKey(connection, serverInfo),
    keys.serverPluginsQueryKey(connection, serverInfo),
    keys.serverOpencodeConfigQueryKey(connection, serverInfo, 'project'),
    keys.serverWorkspaceConfigQueryKey(connection, serverInfo),
  ];
  const prefixes = [keys.queryKeys.workspaces, keys.queryKeys.engine, keys.queryKeys.sessionsPrefix, keys.queryKeys.messagesPrefix];
  return Promise.all([...exact, ...prefixes].map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

function presetFor(bundle: Bundle): string {
  if (bundle.type === 'workspace-profile') {
    const tarnwell = bundle.workspace.tarnwell as { workspace?: { preset?: unknown } } | undefined;
    const preset = tarnwell?.workspace?.preset;
    return preset === 'automation' || preset === 'minimal' ? preset : 'starter';
  }
  return bundle.type === 'skill' ? 'minimal' : 'starter';
}

// A preview that cannot be made leaves the question to the import itself.
async function previewImport(scope: ServerScope, workspaceId: string, bundle: Bundle): Promise<BundlePreview | undefined> {
  try {
    return { workspaceId, ...(await checkImport(serverClientFor(scope), scope.workspaceId, bundleImportPayload(bundle).payload)) };
  } catch {
    return undefined;
  }
}

function importedText(bundle: Bundle, skillCount: number): string {
  if (bundle.type === 'skill') return `Imported skill ${bundle.name}.`;
  if (bundle.type === 'skills-set') return `Imported ${skillCount} skill${skillCount === 1 ? '' : 's'}.`;
  return `Imported workspace profile ${bundle.name}.`;
}

export function BundleLinkProvider({ children, workbench }: { children: ReactNode; workbench: BundleLinkWorkbench }) {
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const [queue, setQueue] = useState<ImportBundleRequest[]>([]);
  const [activeBundle, setActiveBundle] = useState<BundleLinkContextValue['activeBundle']>(null);
  const [activeWarning, setActiveWarning] = useState<BundleLinkContextValue['activeWarning']>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [remoteWorkspaceDefaults, setRemoteDefaults] = useState<RemoteWorkspaceDefaults | null>(null);
  const [consent, setConsent] = useState<{ request: ImportConsentRequest; answer(agreed: boolean): void } | null>(null);
  const seen = useRef(new Map<string, number>());
  const linkOf = useRef(new WeakMap<ImportBundleRequest, string>());
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const workbenchRef = useRef(workbench);
  workbenchRef.current = workbench;

  const intake = useCallback((urls: readonly string[], { keepUnhandled = true, consumeClaimed = false, launch = false } = {}) => {
    const now = Date.now();
    for (const [url, at] of seen.current) if (now - at > RECENT_LINK_MS) seen.current.delete(url);
    const claimed = new Set<string>();
    const unhandled: string[] = [];
    const requests: ImportBundleRequest[] = [];
    const handled = handledLinks();
    for (const raw of urls) {
      const url = raw.trim();
      if (!url || seen.current.has(url)) continue;
      const request = parseImportBundleLink(url);
      if (!request) {
        unhandled.push(raw);
        continue;
      }
      claimed.add(raw);
      if ((launch || isLaunchLink(window, url)) && handled.includes(url)) continue;
      seen.current.set(url, now);
      linkOf.current.set(request, url);
      requests.push(request);
      const stripped = stripBundleLinkParams(url);
      if (stripped && !isDesktopRuntime() && url === window.location.href) {
        // The import path is no page of its own: the link leaves the preview on the sessions.
        if (/(?:^|\/)import-bundle\/?$/.test(new URL(url).pathname)) void navigateRef.current({ to: '/session', replace: true });
        else window.history.replaceState(window.history.state, '', stripped);
      }
    }
    if (consumeClaimed && claimed.size) removeQueuedDeepLinks(window, claimed);
    if (keepUnhandled && unhandled.length) requeueDeepLinks(window, unhandled);
    if (requests.length) setQueue((current) => dedupeBundleRequests([...current, ...requests]));
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => {
      intake([window.location.href], { keepUnhandled: false, launch: true });
      intake(drainDeepLinks(window));
    }, 0);
    const onLink = (event: Event) => {
      const detail = (event as CustomEvent<DeepLinkEventDetail>).detail;
      intake(detail?.urls ?? [], { keepUnhandled: false, consumeClaimed: true, launch: detail?.launch === true });
    };
    window.addEventListener(DEEP_LINK_EVENT, onLink);
    return () => {
      clearTimeout(timer);
      window.removeEventListener(DEEP_LINK_EVENT, onLink);
    };
  }, [intake]);

  const fail = useCallback((caught: unknown) => {
    const message = errorMessageText(caught);
    setError(message);
    toast.error(message);
  }, []);

  // Take the next queued link when nothing is shown.
  useEffect(() => {
    if (busy || activeBundle || activeWarning || queue.length === 0) return;
    const request = queue[0];
    setBusy(true);
    void (async () => {
      try {
        const verdict = classifyBundleUrl(request.bundleUrl);
        const { scope } = await loadWorkspaceScope(queryClient, workbenchRef.current.selectedWorkspace?.id ?? null, isDesktopRuntime()).catch(() => ({
          scope: null,
        }));
        // Links the desktop's own Tarnwell server published are as good as the share service's.
        const ownLink = scope?.source === 'local' && classifyBundleUrl(request.bundleUrl, scope.baseUrl).trusted;
        if (!verdict.trusted && !ownLink) {
          setActiveWarning({ request, actualOrigin: verdict.actualOrigin, configuredOrigin: verdict.configuredOrigin });
          return;
        }
        const bundle = await fetchBundleFromUrl(request.bundleUrl, scope ? serverClientFor(scope) : null);
        const selected = workbenchRef.current.selectedWorkspace?.id;
        const preview = scope && selected ? await previewImport(scope, selected, bundle) : undefined;
        setActiveBundle({ request, bundle, summary: describeBundle(bundle), preview });
      } catch (caught) {
        toast.error(errorMessageText(caught));
      } finally {
        setQueue((current) => current.filter((item) => item !== request));
        setBusy(false);
      }
    })();
  }, [busy, activeBundle, activeWarning, queue, queryClient]);

  const askConsent = useCallback(
    (request: ImportConsentRequest) =>
      new Promise<boolean>((resolve) => {
        setConsent({
          request,
          answer: (agreed) => {
            setConsent(null);
            resolve(agreed);
          },
        });
      }),
    [],
  );

  /** Imports into the workspace; false when the user declined what it would run or send (nothing written). */
  const importInto = useCallback(
    async (workspaceId: string, bundle: Bundle, request: ImportBundleRequest, agreed: readonly string[] = []): Promise<boolean> => {
      const { config, scope, serverInfo } = await loadWorkspaceScope(queryClient, workspaceId, isDesktopRuntime());
      if (!config || !scope) throw new Error('Corvina workspace scope is unavailable.');
      const { payload, skillCount } = bundleImportPayload(bundle);
      const outcome = await importWithConsent(serverClientFor(scope), scope.workspaceId, payload, askConsent, agreed);
      if (!outcome.imported) return false;
      markLinkHandled(linkOf.current.get(request));
      await invalidateWorkspaceQueries(queryClient, config, serverInfo);
      await navigate({ to: '/settings/$section', params: { section: bundle.type === 'workspace-profile' ? 'general' : 'skills' } });
      setActiveBundle(null);
      setError(null);
      toast.success(importedText(bundle, skillCount), { description: skippedFilesText(outcome.skipped) || undefined });
      return true;
    },
    [queryClient, navigate, askConsent],
  );

  const run = useCallback(
    async (work: (bundle: Bundle, request: ImportBundleRequest) => Promise<void>) => {
      if (!activeBundle || busy) return;
      setBusy(true);
      try {
        await work(activeBundle.bundle, activeBundle.request);
      } catch (caught) {
        fail(caught);
      } finally {
        setBusy(false);
      }
    },
    [activeBundle, busy, fail],
  );

  const value = useMemo<BundleLinkContextValue>(
    () => ({
      activeBundle,
      consentRequest: consent?.request ?? null,
      answerConsent: (agreed) => consent?.answer(agreed),
      activeWarning,
      busy,
      error,
      queuedCount: queue.length,
      remoteWorkspaceDefaults,
      importIntoWorkspace: (workspaceId) =>
        run(async (bundle, request) => {
          const switched = await workbenchRef.current.selectWorkspace(workspaceId, { navigate: false });
          if (!switched) throw new Error('Failed to switch to the selected workspace.');
          if (!(await importInto(workspaceId, bundle, request))) toast.info(declinedText);
        }),
      importIntoCurrentWorkspace: async (agreed = []) => {
        const id = workbenchRef.current.selectedWorkspace?.id;
        if (!id) {
          setError('Select a workspace first.');
          return;
        }
        await run(async (bundle, request) => {
          // The ticks count only for the workspace the preview was made for.
          const ticked = activeBundle?.preview?.workspaceId === id ? agreed : [];
          if (!(await importInto(id, bundle, request, ticked))) toast.info(declinedText);
        });
      },
      createLocalWorkspaceFromBundle: () =>
        run(async (bundle, request) => {
          // Only a cancelled choice ends quietly; a folder that gave no workspace is said so.
          const pick = workbenchRef.current.pickWorkspaceFolder ?? (() => pickDirectory({ title: '选择工作区文件夹' }));
          const folder = (await pick())?.trim();
          if (!folder) return;
          const created = await workbenchRef.current.createLocalWorkspace({ preset: presetFor(bundle), folderPath: folder, navigate: false });
          if (!created) throw new Error(`未能在 ${folder} 创建工作区，没有导入任何内容。`);
          if (!(await importInto(created.id, bundle, request))) toast.info(`已创建工作区 ${created.name}，没有导入 Bundle 的内容。`);
        }),
      openRemoteWorkspaceForBundle: () => {
        if (activeBundle?.bundle.type !== 'skill') return;
        const displayName = activeBundle.request.label || activeBundle.bundle.name || 'Imported skill';
        setRemoteDefaults({ tarnwellHostUrl: '', tarnwellToken: '', directory: '', displayName });
      },
      clearRemoteWorkspaceDefaults: () => setRemoteDefaults(null),
      confirmUntrustedImport: async () => {
        if (!activeWarning || busy) return;
        setBusy(true);
        try {
          const bundle = await fetchBundleFromUrl(activeWarning.request.bundleUrl, null, { forceClientFetch: true });
          setActiveWarning(null);
          setActiveBundle({ request: activeWarning.request, bundle, summary: describeBundle(bundle) });
        } catch (caught) {
          fail(caught);
        } finally {
          setBusy(false);
        }
      },
      dismissPrompt: () => {
        if (busy) return;
        markLinkHandled(linkOf.current.get((activeBundle ?? activeWarning)?.request as ImportBundleRequest));
        setActiveBundle(null);
        setActiveWarning(null);
        setError(null);
      },
    }),
    [activeBundle, consent, activeWarning, busy, error, queue.length, remoteWorkspaceDefaults, run, importInto, fail],
  );

  return (
    <BundleLinkContext.Provider value={value}>
      {children}
      <bundleLinkDialog.Component shown={Boolean(activeBundle || activeWarning)} hasSelectedWorkspace={Boolean(workbench.selectedWorkspace)} />
    </BundleLinkContext.Provider>
  );
}
