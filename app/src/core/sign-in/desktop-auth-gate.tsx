import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { usePlatform } from '../bridge/platform-context';
import { appActions } from '../store/app-actions';
import { AuthBootScreen } from './auth-boot-screen';
import { createDesktopAuthClient } from './auth-client';
import { resolveDesktopAuthConfig, type DesktopAuthConfig } from './auth-config';
import type { AuthCallbackFields } from './auth-callback';
import { AuthProvider, AuthStoreContext } from './auth-context';
import { AUTH_INVALIDATED_EVENT, readDesktopAuthToken, type AuthInvalidatedDetail } from './auth-storage';
import { LoginScreen } from './login-screen';
import { PhoneBindingScreen } from './phone-binding-screen';
import { SessionExpiredBanner } from './session-expired-banner';
import { useAuthDeepLinks } from './use-auth-deep-links';
import { useDesktopAuthController, type AuthContextValue } from './use-desktop-auth-controller';
import { useSessionKeepalive } from './use-session-keepalive';

type ExitReason = 'logout' | 'expired' | 'unreachable' | null;

interface GateProps {
  children: ReactNode;
  /** Shown while a stored session without a remembered account is checked (most such starts end signed in); a spinner when absent. */
  checkingStoredSession?: ReactNode;
}

/** Shows nothing of the application until the user is signed in. */
export function DesktopAuthGate({ children, checkingStoredSession }: GateProps) {
  let config: DesktopAuthConfig;
  try {
    config = resolveDesktopAuthConfig();
  } catch (error) {
    // A fault of the build, not of the user: the interface does not start.
    return (
      <div role="alert" style={{ padding: 24, fontSize: 14 }}>
        {error instanceof Error ? error.message : String(error)}
      </div>
    );
  }
  return (
    <SignInGate config={config} checkingStoredSession={checkingStoredSession}>
      {children}
    </SignInGate>
  );
}

function SignInGate({ config, children, checkingStoredSession }: GateProps & { config: DesktopAuthConfig }) {
  const platform = usePlatform();
  const queryClient = useQueryClient();
  // The sign-in hears when the browser could not be opened, to show the address instead.
  const openLoginLink = useCallback((url: string) => platform.openLink(url, { reportFailure: true }), [platform]);
  const { controller, snapshot: auth } = useDesktopAuthController({ baseUrl: config.authServiceBaseUrl, openLink: openLoginLink });
  const [bannerShown, setBannerShown] = useState(false);
  const exitReason = useRef<ExitReason>(null);
  const seenSession = useRef(false);

  const reset = useCallback(() => {
    queryClient.clear();
    appActions.resetAfterAuthExit();
  }, [queryClient]);

  // A new handler whenever the signed-in state changes, so queued callbacks are looked at again.
  const signedIn = auth.authenticated;
  const handleCallback = useCallback(
    (fields: AuthCallbackFields) => controller.handleDeepLinkCallback(fields),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- signedIn renews the handler on purpose
    [controller, signedIn],
  );
  useAuthDeepLinks(handleCallback);
  useSessionKeepalive(auth.authenticated, controller.refresh);

  useEffect(() => {
    const onInvalidated = (event: Event) => {
      const detail = (event as CustomEvent<AuthInvalidatedDetail>).detail;
      if (detail?.source === 'logout' && detail.reason === 'cleared') {
        exitReason.current = 'logout';
        setBannerShown(false);
        seenSession.current = false;
        reset();
      }
      void controller.refresh();
    };
    window.addEventListener(AUTH_INVALIDATED_EVENT, onInvalidated);
    return () => window.removeEventListener(AUTH_INVALIDATED_EVENT, onInvalidated);
  }, [controller, reset]);

  // Keyed on the signed-in flag alone: a refresh that starts while still signed in
  // (the one after a sign-out) must not mark the session as seen again.
  useEffect(() => {
    if (!auth.authenticated) return;
    seenSession.current = true;
    exitReason.current = null;
    setBannerShown(false);
  }, [auth.authenticated]);

  useEffect(() => {
    if (auth.authenticated || auth.booting || auth.loading || !seenSession.current) return;
    // An account service that cannot be reached has not ended the session: the
    // sign-in screen's one toast says so, and "重试" restores it with the kept token.
    const reason = exitReason.current ?? (auth.unreachable ? 'unreachable' : 'expired');
    if (reason === 'expired') setBannerShown(true);
    reset();
    seenSession.current = false;
  }, [auth.authenticated, auth.booting, auth.loading, auth.unreachable, reset]);

  const value = useMemo<AuthContextValue>(
    () => ({
      ...auth,
      refresh: controller.refresh,
      beginProviderLogin: controller.beginProviderLogin,
      cancelLogin: controller.cancelLogin,
      handleDeepLinkCallback: controller.handleDeepLinkCallback,
      logout: controller.logout,
      buildPhoneBindingUrl: () => createDesktopAuthClient({ baseUrl: config.authServiceBaseUrl }).buildPhoneBindingUrl(),
    }),
    [auth, controller, config.authServiceBaseUrl],
  );

  let screen: ReactNode;
  if (auth.booting) screen = checkingStoredSession && readDesktopAuthToken() ? checkingStoredSession : <AuthBootScreen />;
  else if (auth.needsPhoneBinding) {
    screen = <PhoneBindingScreen onBind={() => void platform.openLink(value.buildPhoneBindingUrl())} onCancel={() => void controller.logout()} />;
  } else if (auth.authenticated) screen = children;
  else {
    screen = (
      <div style={{ display: 'flex', flexDirection: 'column', minHeight: '100vh' }}>
        {bannerShown ? <SessionExpiredBanner onDismiss={() => setBannerShown(false)} /> : null}
        <LoginScreen
          providers={auth.providers}
          providersPending={auth.providersPending}
          session={auth.session}
          startingProviderId={auth.startingProviderId}
          loginUrl={auth.loginUrl}
          openFailure={auth.openFailure}
          loading={auth.loading}
          error={auth.error}
          onStart={(id) => void controller.beginProviderLogin(id)}
          onCancel={controller.cancelLogin}
          onLogout={() => void controller.logout()}
          onRetry={() => void controller.refresh()}
          onOpenTerms={() => void platform.openLink(`${config.authServiceBaseUrl}/auth/terms`)}
        />
      </div>
    );
  }
  return (
    <AuthStoreContext.Provider value={controller}>
      <AuthProvider value={value}>{screen}</AuthProvider>
    </AuthStoreContext.Provider>
  );
}
