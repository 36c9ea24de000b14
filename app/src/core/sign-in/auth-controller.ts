// The sign-in state machine behind the gate: refresh, login attempts with
// polling, grant and attempt exchange, callback links and sign-out. Plain
// class with a subscribe/snapshot pair so React reads it and tests drive it
// without rendering.
import { userFacingFailureText } from '@/lib/redact';

import { availableProviders, createDesktopAuthClient } from './auth-client';
import { clearDesktopAuthToken, forgetStoredAccount, readDesktopAuthToken, readStoredSession, writeStoredAccount } from './auth-storage';
import type { AuthCallbackFields } from './auth-callback';
import {
  completeDesktopLoginAttempt,
  describeAuthError,
  exchangeAuthGrant,
  listAuthProviders,
  logoutDesktopAuth,
  readDesktopAuthSession,
  takeEarlyAuthCheck,
} from './auth-operations';
import { isTransientAuthFailure } from './auth-transport';
import { needsPhoneBinding, sessionToken, signedOutSession, type AuthProviderItem, type DesktopAuthSession, type ExchangeAnswer, type LoginAttempt } from './auth-types';

export const PROVIDER_LIST_REUSE_MS = 300_000;
export const ATTEMPT_POLL_INTERVAL_MS = 1_500;
export const ATTEMPT_POLL_LIMIT_MS = 300_000;
/** A session check that fails for a transport reason is retried for this long before the session counts as lost. */
export const SESSION_RETRY_WINDOW_MS = 60_000;
export const SESSION_RETRY_BASE_MS = 1_000;
export const SESSION_RETRY_MAX_MS = 8_000;
// What every end of a session check sets.
const CHECK_ENDED = { loading: false, booting: false, providersPending: false } as const;

export const TEXTS = {
  unavailable: '当前暂时无法提供登录入口，请稍后重试或联系管理员。',
  badAttempt: 'Login completed, but the desktop app did not receive a valid login attempt.',
  badGrant: 'Login completed, but the desktop app did not receive a valid login grant.',
  loadFailed: 'Failed to load login options.',
  startFailed: 'Failed to start login.',
  completeFailed: 'Failed to complete login.',
  logoutFailed: 'Failed to log out.',
  loginFailed: 'Login failed.',
  openFailed: 'The system browser could not be opened.',
};

export interface AuthControllerState {
  session: DesktopAuthSession;
  providers: AuthProviderItem[];
  available: boolean;
  loading: boolean;
  /** The stored session is not known yet: a stored token is checked and no account is remembered for it. */
  booting: boolean;
  /** The first provider list has not arrived: the sign-in screen offers its button already, and a press waits for the list. */
  providersPending: boolean;
  /** The session is the remembered account of the stored token, drawn while the service checks the token. */
  provisional: boolean;
  error: string | null;
  startingProviderId: string | null;
  /** The address of the awaited login, once its attempt exists. */
  loginUrl: string | null;
  /** Why the system browser could not open `loginUrl`; the login still completes by polling. */
  openFailure: string | null;
  /** The last session check could not reach the account service (the stored token is kept). */
  unreachable: boolean;
  logoutBusy: boolean;
}

export interface AuthSnapshot extends AuthControllerState {
  token: string | null;
  needsPhoneBinding: boolean;
  authenticated: boolean;
}

// Grants handed to an exchange once are never exchanged again in this page.
const consumedGrants = new Set<string>();

export function isGrantConsumed(grant: string): boolean {
  return consumedGrants.has(grant.trim());
}

function describeOpenFailure(error: unknown): string {
  const message = error instanceof Error ? error.message.trim() : typeof error === 'string' ? error.trim() : '';
  return message ? userFacingFailureText(message) : TEXTS.openFailed;
}

const signedIn = (session: DesktopAuthSession): boolean => session.authenticated && sessionToken(session) !== undefined && !needsPhoneBinding(session);

function snapshotOf(state: AuthControllerState): AuthSnapshot {
  return { ...state, token: sessionToken(state.session) ?? null, needsPhoneBinding: needsPhoneBinding(state.session), authenticated: signedIn(state.session) };
}

export class DesktopAuthController {
  private state: AuthControllerState;
  private snapshot: AuthSnapshot;
  private listeners = new Set<() => void>();
  private running?: Promise<void>;
  private providersAt?: { time: number; base: string };
  private grantExchange?: { grant: string; done: Promise<void> };
  private attemptExchange?: { attemptId: string; done: Promise<void> };
  private pollTimer?: ReturnType<typeof setInterval>;
  private pollDeadline = 0;
  private retryTimer?: ReturnType<typeof setTimeout>;
  private retrySince?: number;
  private retryAttempt = 0;
  private logoutRunning = false;
  private active = false;
  /** The first refresh has ended. */
  private checked = false;

  constructor(
    private readonly baseUrl: string,
    private readonly openLink: (url: string) => void | Promise<void>,
  ) {
    // What the first frame can show without the service: without a stored
    // token the session is signed out (reading it sends nothing); a token
    // with a remembered account draws that account while the token is checked.
    // The first check is drawn as running from the start, so starting it
    // redraws nothing: the first screen is rendered once.
    const served = baseUrl.trim() !== '';
    const remembered = served ? readStoredSession() : undefined;
    const provisional = remembered !== undefined && signedIn(remembered);
    this.state = {
      session: provisional && remembered ? remembered : signedOutSession,
      providers: [],
      available: false,
      loading: served,
      booting: served && !provisional && readDesktopAuthToken() !== undefined,
      providersPending: served,
      provisional,
      error: null,
      startingProviderId: null,
      loginUrl: null,
      openFailure: null,
      unreachable: false,
      logoutBusy: false,
    };
    this.snapshot = snapshotOf(this.state);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AuthSnapshot => this.snapshot;

  private set(patch: Partial<AuthControllerState>): void {
    // A patch that changes nothing draws nothing: every listener redraws the
    // gate and, once signed in, the shell.
    if (Object.entries(patch).every(([key, value]) => Object.is(this.state[key as keyof AuthControllerState], value))) return;
    const next = { ...this.state, ...patch };
    // The address and the opener's failure belong to the awaited login alone.
    if (next.startingProviderId === null) Object.assign(next, { loginUrl: null, openFailure: null });
    this.state = next;
    this.snapshot = snapshotOf(this.state);
    for (const listener of [...this.listeners]) listener();
  }

  start(): void {
    this.active = true;
    void this.refresh();
  }

  stop(): void {
    this.active = false;
    this.stopPolling();
    clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
  }

  refresh = (): Promise<void> => {
    this.running ??= this.runRefresh().finally(() => {
      this.running = undefined;
    });
    return this.running;
  };

  private async runRefresh(): Promise<void> {
    const base = this.baseUrl.trim();
    if (!base) {
      this.set({ session: signedOutSession, providers: [], available: false, error: null, booting: false, providersPending: false, provisional: false });
      this.checked = true;
      return;
    }
    this.set({ loading: true, error: null });
    const stale = !this.providersAt || this.providersAt.base !== base || Date.now() - this.providersAt.time > PROVIDER_LIST_REUSE_MS;
    try {
      const early = takeEarlyAuthCheck(base);
      const [session, items] = await Promise.all([
        early?.session ?? readDesktopAuthSession(base),
        stale ? (early?.providers ?? listAuthProviders(base)) : Promise.resolve(undefined),
      ]);
      this.retrySince = undefined;
      this.retryAttempt = 0;
      const patch: Partial<AuthControllerState> = { session };
      if (items !== undefined) {
        const providers = availableProviders(items);
        patch.providers = providers;
        patch.available = providers.length > 0;
        this.providersAt = { time: Date.now(), base };
      }
      if (!session.authenticated) clearDesktopAuthToken();
      // One redraw for the answer: the check's end goes with it.
      this.checked = true;
      this.set({ ...patch, provisional: false, unreachable: false, ...CHECK_ENDED });
      this.rememberAccount();
    } catch (error) {
      if (this.scheduleRetry(error)) return;
      // A remembered account the check could not confirm ends like any failed
      // check at start: signed out, the stored token kept.
      this.set({
        session: signedOutSession,
        providers: [],
        available: false,
        provisional: false,
        error: describeAuthError(error, TEXTS.loadFailed),
        unreachable: isTransientAuthFailure(error),
        ...CHECK_ENDED,
      });
    } finally {
      this.checked = true;
      this.set(CHECK_ENDED);
    }
  }

  /** The next start draws the account of a confirmed session; one that must bind a phone first is not remembered. */
  private rememberAccount(): void {
    if (this.snapshot.authenticated) writeStoredAccount(this.state.session);
    else if (this.snapshot.needsPhoneBinding) forgetStoredAccount();
  }

  /** Keeps a signed-in session through a passing outage; true when a retry was scheduled. */
  private scheduleRetry(error: unknown): boolean {
    // Only a session the service has confirmed is kept through an outage.
    if (!isTransientAuthFailure(error) || !this.snapshot.authenticated || this.state.provisional || !this.active) return false;
    const now = Date.now();
    this.retrySince ??= now;
    if (now - this.retrySince >= SESSION_RETRY_WINDOW_MS) {
      this.retrySince = undefined;
      this.retryAttempt = 0;
      return false;
    }
    const delay = Math.min(SESSION_RETRY_MAX_MS, SESSION_RETRY_BASE_MS * 2 ** this.retryAttempt);
    this.retryAttempt += 1;
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = undefined;
      void this.refresh();
    }, delay);
    return true;
  }

  beginProviderLogin = async (providerId?: string | null): Promise<void> => {
    const base = this.baseUrl.trim();
    if (!base || this.state.startingProviderId) return;
    const id = providerId?.trim() || 'browser';
    this.set({ error: null, startingProviderId: id, loginUrl: null, openFailure: null });
    // A press before the first provider list arrived waits for it; a list
    // that failed has told its own error.
    if (this.state.providersPending && this.running) {
      await this.running;
      if (this.state.startingProviderId !== id) return;
      if (!this.state.available && this.state.error) {
        this.set({ startingProviderId: null });
        return;
      }
    }
    let attempt: LoginAttempt;
    try {
      if (!this.state.available) throw new Error(TEXTS.unavailable);
      attempt = await createDesktopAuthClient({ baseUrl: base }).createDesktopAttempt();
    } catch (error) {
      this.set({ error: describeAuthError(error, TEXTS.startFailed), startingProviderId: null });
      return;
    }
    this.set({ loginUrl: attempt.loginUrl });
    try {
      await this.openLink(attempt.loginUrl);
    } catch (error) {
      // No browser handler (a bare or virtual display): the screen shows the
      // address to open by hand, and the polling below still completes the login.
      if (this.state.startingProviderId === id) this.set({ openFailure: describeOpenFailure(error) });
    }
    if (this.state.startingProviderId === id) this.startPolling(attempt.attemptId, attempt.pollSecret);
  };

  private startPolling(attemptId: string, pollSecret: string): void {
    this.stopPolling();
    this.pollDeadline = Date.now() + ATTEMPT_POLL_LIMIT_MS;
    const client = createDesktopAuthClient({ baseUrl: this.baseUrl });
    const timer = setInterval(() => {
      if (Date.now() >= this.pollDeadline) {
        this.stopPolling();
        return;
      }
      client.readDesktopAttemptStatus(attemptId, pollSecret).then(
        (answer) => {
          if (answer.status !== 'bound' || this.pollTimer !== timer) return;
          this.stopPolling();
          void this.completeAttempt(attemptId, pollSecret);
        },
        () => {
          // A failed status read is ignored; the next tick tries again.
        },
      );
    }, ATTEMPT_POLL_INTERVAL_MS);
    this.pollTimer = timer;
  }

  private stopPolling(): void {
    clearInterval(this.pollTimer);
    this.pollTimer = undefined;
  }

  completeAttempt = (attemptId: string, pollSecret: string): Promise<void> =>
    this.complete('attempt', attemptId.trim(), () => completeDesktopLoginAttempt(this.baseUrl, attemptId.trim(), pollSecret.trim()), !pollSecret.trim());

  completeGrant = (grant: string): Promise<void> => this.complete('grant', grant.trim(), () => exchangeAuthGrant(this.baseUrl, grant.trim()), false);

  private async complete(kind: 'attempt' | 'grant', key: string, exchange: () => Promise<ExchangeAnswer>, missingSecret: boolean): Promise<void> {
    if (!this.baseUrl.trim() || !key || missingSecret) {
      // Nothing is awaited any more: the polling has stopped.
      this.set({ error: kind === 'grant' ? TEXTS.badGrant : TEXTS.badAttempt, startingProviderId: null });
      return;
    }
    // A link that arrives before the first check ended (the stored session
    // checked, or the first provider list) waits for that check.
    if (!this.checked && this.running) await this.running;
    if (this.snapshot.authenticated) {
      this.set({ startingProviderId: null });
      return;
    }
    const running = kind === 'grant' ? this.grantExchange : this.attemptExchange;
    if (running && (kind === 'grant' ? (running as { grant: string }).grant : (running as { attemptId: string }).attemptId) === key) {
      await running.done;
      return;
    }
    if (kind === 'grant') {
      if (consumedGrants.has(key)) return;
      consumedGrants.add(key);
    }
    const done = this.runExchange(exchange);
    if (kind === 'grant') this.grantExchange = { grant: key, done };
    else this.attemptExchange = { attemptId: key, done };
    await done;
    if (kind === 'grant' && this.grantExchange?.done === done) this.grantExchange = undefined;
    if (kind === 'attempt' && this.attemptExchange?.done === done) this.attemptExchange = undefined;
  }

  private async runExchange(exchange: () => Promise<ExchangeAnswer>): Promise<void> {
    this.set({ startingProviderId: null, loading: true, error: null });
    try {
      const answer = await exchange();
      const session = answer.session ?? signedOutSession;
      const items = await listAuthProviders(this.baseUrl).catch(() => undefined);
      const patch: Partial<AuthControllerState> = { session };
      if (items !== undefined) {
        const providers = availableProviders(items);
        Object.assign(patch, { providers, available: providers.length > 0 });
        this.providersAt = { time: Date.now(), base: this.baseUrl.trim() };
      }
      this.set(patch);
      this.rememberAccount();
    } catch (error) {
      // Signed in meanwhile by another road (a refresh, the polling): the failure is moot.
      if (!this.snapshot.authenticated) {
        this.set({ session: signedOutSession, available: false, error: describeAuthError(error, TEXTS.completeFailed) });
      }
    } finally {
      this.set({ loading: false });
    }
  }

  handleDeepLinkCallback = async (fields: AuthCallbackFields): Promise<void> => {
    if (fields.status === 'error') {
      this.stopPolling();
      this.set({ startingProviderId: null, error: fields.message?.trim() || TEXTS.loginFailed });
      return;
    }
    if (!fields.grant && fields.status === 'success') {
      this.set({ startingProviderId: null });
      return;
    }
    this.stopPolling();
    await this.completeGrant(fields.grant ?? '');
  };

  cancelLogin = (): void => {
    this.stopPolling();
    this.set({ startingProviderId: null, error: null });
  };

  logout = async (): Promise<void> => {
    if (!this.baseUrl.trim() || this.logoutRunning) return;
    this.logoutRunning = true;
    this.set({ logoutBusy: true, error: null });
    clearTimeout(this.retryTimer);
    this.retrySince = undefined;
    let failure: { error: unknown } | null = null;
    try {
      await logoutDesktopAuth(this.baseUrl);
    } catch (error) {
      // The token is gone all the same; the invalidation event resets the interface.
      failure = { error };
    }
    try {
      // A check sent with the old token (the one at start, say) may still
      // answer signed in: it ends first, and the session is read again.
      while (this.running) await this.running;
      this.set({ session: signedOutSession, startingProviderId: null });
      this.stopPolling();
      await this.refresh();
      if (failure) this.set({ error: describeAuthError(failure.error, TEXTS.logoutFailed) });
    } finally {
      this.logoutRunning = false;
      this.set({ logoutBusy: false });
    }
  };
}
