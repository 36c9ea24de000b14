import { useEffect } from 'react';

import {
  DEEP_LINK_EVENT,
  drainDeepLinks,
  removeQueuedDeepLinks,
  requeueDeepLinks,
  type DeepLinkEventDetail,
} from '../bridge/deep-links';
import { hostBridge } from '../bridge/host';
import { isGrantConsumed } from './auth-controller';
import { parseAuthCallbackUrl, type AuthCallbackFields } from './auth-callback';

// In the web preview a callback arrives as the page's own address: once
// taken, it leaves the address bar so a reload cannot hand it in again.
function forgetPageAddress(url: string): void {
  if (hostBridge() || window.location.href !== url) return;
  window.history.replaceState(null, '', '/');
  window.dispatchEvent(new PopStateEvent('popstate'));
}

function take(url: string, fields: AuthCallbackFields, handle: (fields: AuthCallbackFields) => Promise<void>): void {
  forgetPageAddress(url);
  if (fields.grant && isGrantConsumed(fields.grant)) return;
  void handle(fields);
}

/**
 * Hands sign-in callback links to the controller. A handled link is consumed:
 * every queued copy of it leaves the queue; other links wait for their
 * consumers in order.
 */
export function useAuthDeepLinks(handle: (fields: AuthCallbackFields) => Promise<void>): void {
  useEffect(() => {
    const queued = drainDeepLinks(window);
    let handled: string | undefined;
    const rest: string[] = [];
    for (const url of queued) {
      if (handled === undefined) {
        const fields = parseAuthCallbackUrl(url);
        if (fields) {
          handled = url;
          take(url, fields, handle);
          continue;
        }
      }
      if (url !== handled) rest.push(url);
    }
    requeueDeepLinks(window, rest);

    const onLinks = (event: Event) => {
      const urls = (event as CustomEvent<DeepLinkEventDetail>).detail?.urls ?? [];
      for (const url of urls) {
        const fields = parseAuthCallbackUrl(url);
        if (!fields) continue;
        removeQueuedDeepLinks(window, new Set([url]));
        take(url, fields, handle);
        break;
      }
    };
    window.addEventListener(DEEP_LINK_EVENT, onLinks);
    return () => window.removeEventListener(DEEP_LINK_EVENT, onLinks);
  }, [handle]);
}
