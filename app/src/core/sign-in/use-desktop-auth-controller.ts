import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';

import { DesktopAuthController, type AuthSnapshot } from './auth-controller';
import type { AuthCallbackFields } from './auth-callback';

export interface DesktopAuthControllerOptions {
  baseUrl: string;
  openLink: (url: string) => void | Promise<void>;
}

export interface AuthContextValue extends AuthSnapshot {
  refresh: () => Promise<void>;
  beginProviderLogin: (providerId?: string | null) => Promise<void>;
  cancelLogin: () => void;
  handleDeepLinkCallback: (fields: AuthCallbackFields) => Promise<void>;
  logout: () => Promise<void>;
  buildPhoneBindingUrl: () => string;
}

export function useDesktopAuthController({ baseUrl, openLink }: DesktopAuthControllerOptions): {
  controller: DesktopAuthController;
  snapshot: AuthSnapshot;
} {
  const openRef = useRef(openLink);
  openRef.current = openLink;
  const controller = useMemo(() => new DesktopAuthController(baseUrl, (url) => openRef.current(url)), [baseUrl]);
  useEffect(() => {
    controller.start();
    return () => controller.stop();
  }, [controller]);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return { controller, snapshot };
}
