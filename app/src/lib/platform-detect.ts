// Operating-system hints from the navigator; read afresh on every call.

interface NavigatorWithHints {
  platform?: unknown;
  userAgent?: unknown;
  userAgentData?: { platform?: unknown };
}

function sources(): { platform: string; userAgent: string } | undefined {
  if (typeof navigator === 'undefined') return undefined;
  const nav = navigator as unknown as NavigatorWithHints;
  const hinted = nav.userAgentData?.platform;
  const platform = typeof hinted === 'string' ? hinted : typeof nav.platform === 'string' ? nav.platform : '';
  const userAgent = typeof nav.userAgent === 'string' ? nav.userAgent : '';
  return { platform, userAgent };
}

export function isMacPlatform(): boolean {
  const found = sources();
  if (!found) return false;
  return /mac/i.test(found.platform) || /macintosh|mac os x/i.test(found.userAgent);
}

export function isWindowsPlatform(): boolean {
  const found = sources();
  if (!found) return false;
  return /windows/i.test(found.platform) || /windows/i.test(found.userAgent);
}

/**
 * The page runs in WebKit on Linux (WebKitGTK, the desktop host's web view):
 * Chromium and Firefox on Linux name other engines, and WebKit elsewhere runs
 * on macOS or iOS.
 */
export function isLinuxWebKit(): boolean {
  const found = sources();
  if (!found) return false;
  const ua = found.userAgent;
  return /AppleWebKit/.test(ua) && /Linux/.test(ua) && !/Android|Chrome|Chromium|CriOS|Edg\//.test(ua);
}
