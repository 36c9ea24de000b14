import { earlyToast } from '@/lib/early-toast';

import { hostBridge } from './host';
import { isOpenableUrl, resolveExternalLink } from './external-links';
import type { OpenLinkOptions, PlatformBridge } from './platform-context';

export function openLinkInWebPreview(url: string, target: Pick<Window, 'open' | 'location'> = window): void {
  const trimmed = url.trim();
  if (!isOpenableUrl(trimmed)) return;
  if (/^(mailto|tel):/i.test(trimmed)) {
    target.location.href = trimmed;
    return;
  }
  target.open(trimmed, '_blank', 'noopener,noreferrer');
}

export function createDesktopPlatform(): PlatformBridge {
  const bridge = hostBridge();
  return {
    platform: bridge ? 'desktop' : 'web',
    async openLink(url: string, options: OpenLinkOptions = {}) {
      const host = hostBridge();
      if (!host) {
        openLinkInWebPreview(url);
        return;
      }
      try {
        await host.host('opener', 'open_url', { url: await resolveExternalLink(url) });
      } catch (error) {
        // Most links fail quietly; the sign-in asks to hear of it, since it
        // then shows the address for the user to open by hand.
        if (options.reportFailure) throw error instanceof Error ? error : new Error(String(error));
      }
    },
    async restart() {
      const host = hostBridge();
      if (host) await host.host('process', 'restart');
      else window.location.reload();
    },
    notify(title: string, description?: string) {
      earlyToast.message(title, description ? { description } : undefined);
    },
    fetch: (url, init) => {
      const host = hostBridge();
      return host ? host.fetch(url, init) : globalThis.fetch(url, init);
    },
  };
}
