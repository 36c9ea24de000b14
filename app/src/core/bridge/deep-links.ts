// The page-wide queue of deep links: producers append and announce, consumers
// drain. It lives on the window for the life of the page.
import { hostBridge } from './host';

export const DEEP_LINK_EVENT = 'corvina:deep-link';
export const NATIVE_DEEP_LINK_EVENT = 'corvina:deep-link-native';
export const OPENED_DEEP_LINK_EVENT = 'deep-link://new-url';

export interface DeepLinkEventDetail {
  urls: string[];
  /** The links the window was opened or reloaded with (its address, the host's current links), not ones opened since. */
  launch?: boolean;
}

interface DeepLinkHolder {
  deepLinks?: string[];
  launchLinks?: Set<string>;
}

declare global {
  interface Window {
    __TARNWELL__?: DeepLinkHolder;
  }
}

function holder(target: Window): DeepLinkHolder {
  if (!target.__TARNWELL__) target.__TARNWELL__ = {};
  return target.__TARNWELL__;
}

export function queueDeepLinks(target: Window, urls: readonly unknown[], { launch = false }: { launch?: boolean } = {}): string[] {
  const added = urls.filter((url): url is string => typeof url === 'string').map((url) => url.trim()).filter(Boolean);
  if (added.length === 0) return [];
  const store = holder(target);
  store.deepLinks = [...(store.deepLinks ?? []), ...added];
  if (launch) store.launchLinks = new Set([...(store.launchLinks ?? []), ...added]);
  else for (const url of added) store.launchLinks?.delete(url);
  target.dispatchEvent(new CustomEvent<DeepLinkEventDetail>(DEEP_LINK_EVENT, { detail: { urls: added, launch } }));
  return added;
}

/** Whether a queued link came with the window's opening or reload rather than being opened since. */
export function isLaunchLink(target: Window, url: string): boolean {
  return holder(target).launchLinks?.has(url.trim()) ?? false;
}

export function drainDeepLinks(target: Window): string[] {
  const store = holder(target);
  const queued = store.deepLinks ?? [];
  store.deepLinks = [];
  return queued;
}

/** Puts links back at the front of the queue without announcing them again. */
export function requeueDeepLinks(target: Window, urls: readonly string[]): void {
  if (urls.length === 0) return;
  const store = holder(target);
  store.deepLinks = [...urls, ...(store.deepLinks ?? [])];
}

/** Removes every queued copy of the given links. */
export function removeQueuedDeepLinks(target: Window, urls: ReadonlySet<string>): void {
  const store = holder(target);
  if (store.deepLinks) store.deepLinks = store.deepLinks.filter((url) => !urls.has(url));
}

let installed = false;

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

export function installDeepLinkBridge(): void {
  if (typeof window === 'undefined' || installed) return;
  installed = true;
  const bridge = hostBridge();
  if (!bridge) {
    queueDeepLinks(window, [window.location.href], { launch: true });
    return;
  }
  void (async () => {
    try {
      // Subscribe before asking for the launch links, so nothing falls between.
      for (const event of [OPENED_DEEP_LINK_EVENT, NATIVE_DEEP_LINK_EVENT]) {
        try {
          bridge.listen(event, (payload) => {
            if (isStringList(payload)) queueDeepLinks(window, payload);
          });
        } catch {
          // A source that cannot be subscribed is skipped.
        }
      }
      const current = await bridge.host<unknown>('deep-link', 'get_current').catch(() => null);
      // The host keeps answering with the links it was started with, after every reload too.
      if (isStringList(current)) queueDeepLinks(window, current, { launch: true });
    } catch {
      // Deep-link intake never fails visibly.
    }
  })();
}

/** For tests: lets installDeepLinkBridge run again. */
export function resetDeepLinkBridgeForTests(): void {
  installed = false;
}
