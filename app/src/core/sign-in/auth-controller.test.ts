import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeFetch, type FakeAnswer, type FakeCall } from '@/test/fake-fetch';
import { ATTEMPT_POLL_INTERVAL_MS, DesktopAuthController, SESSION_RETRY_WINDOW_MS, TEXTS } from './auth-controller';
import { AUTH_ACCOUNT_KEY, AUTH_INVALIDATED_EVENT, AUTH_TOKEN_KEY, writeStoredAccount } from './auth-storage';
import { SERVICE_UNAVAILABLE_TEXT, startEarlyAuthCheck } from './auth-operations';

const BASE = 'http://auth.test';
const fullSession = (token: string) => ({ authenticated: true, token, user: { displayName: '李雷', phone: '138', email: null }, provider: 'browser' });
const providers = { body: { items: [{ id: 'browser', available: true }, { id: 'off', available: false }] } };
const bearer = (call: FakeCall) => call.headers.get('Authorization')?.replace('Bearer ', '') ?? '';

function controller(openLink = vi.fn()) {
  const c = new DesktopAuthController(BASE, openLink);
  c.start();
  return { c, openLink };
}

describe('DesktopAuthController', () => {
  let invalidations: unknown[];
  const onInvalidated = (event: Event) => invalidations.push((event as CustomEvent).detail);

  beforeEach(() => {
    localStorage.clear();
    invalidations = [];
    window.addEventListener(AUTH_INVALIDATED_EVENT, onInvalidated);
  });
  afterEach(() => {
    window.removeEventListener(AUTH_INVALIDATED_EVENT, onInvalidated);
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('boots without a token: providers listed, no session request', async () => {
    const fake = installFakeFetch({ 'GET /auth/providers': () => providers });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().providersPending).toBe(false));
    expect(fake.count('GET /auth/session/me')).toBe(0);
    expect(c.getSnapshot()).toMatchObject({ authenticated: false, available: true, providers: [{ id: 'browser' }], booting: false, loading: false });
    c.stop();
  });

  it('without a token is signed out from the start, and a press before the provider list waits for it', async () => {
    let answer: (a: { body: unknown }) => void = () => {};
    const fake = installFakeFetch({
      'GET /auth/providers': () => new Promise((resolve) => (answer = resolve)),
      'POST /auth/desktop/attempt': () => ({ body: { attemptId: 'a1', pollSecret: 's1', loginUrl: `${BASE}/signin` } }),
    });
    const { c, openLink } = controller();
    // Known before any answer: the sign-in screen shows, with its button.
    expect(c.getSnapshot()).toMatchObject({ booting: false, providersPending: true, authenticated: false });
    const press = c.beginProviderLogin('browser');
    expect(c.getSnapshot().startingProviderId).toBe('browser');
    await vi.waitFor(() => expect(fake.count('GET /auth/providers')).toBe(1));
    expect(fake.count('POST /auth/desktop/attempt')).toBe(0);
    answer(providers);
    await press;
    expect(fake.count('POST /auth/desktop/attempt')).toBe(1);
    expect(openLink).toHaveBeenCalledWith(`${BASE}/signin`);
    expect(c.getSnapshot()).toMatchObject({ startingProviderId: 'browser', providersPending: false, error: null });
    expect(fake.count('GET /auth/session/me')).toBe(0);
    c.stop();
  });

  it.each<[string, () => FakeAnswer, string]>([
    ['lists no provider', () => ({ body: { items: [] } }), TEXTS.unavailable],
    ['fails', () => ({ status: 500, body: { message: 'db down' } }), 'db down'],
  ])('a press before the provider list, when the list %s, starts nothing and tells why once', async (_name, answer, error) => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const fake = installFakeFetch({ 'GET /auth/providers': () => gate.then(answer) });
    const { c, openLink } = controller();
    const errors: (string | null)[] = [];
    c.subscribe(() => {
      const now = c.getSnapshot().error;
      if (now !== errors.at(-1)) errors.push(now);
    });
    const press = c.beginProviderLogin('browser');
    release();
    await press;
    expect(fake.count('POST /auth/desktop/attempt')).toBe(0);
    expect(openLink).not.toHaveBeenCalled();
    expect(c.getSnapshot()).toMatchObject({ startingProviderId: null, providersPending: false, error });
    expect(errors.filter(Boolean)).toEqual([error]);
    c.stop();
  });

  it.each<[string, () => void, Record<string, unknown>]>([
    ['without a token', () => {}, { authenticated: false, booting: false }],
    ['with a remembered account', () => (localStorage.setItem(AUTH_TOKEN_KEY, 't1'), writeStoredAccount(fullSession('t1'))), { authenticated: true, provisional: true }],
    ['with a token alone', () => localStorage.setItem(AUTH_TOKEN_KEY, 't1'), { authenticated: false, booting: true }],
  ])('starting the first check %s redraws nothing until its answer, which redraws once', async (_name, store, first) => {
    store();
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const fake = installFakeFetch({ 'GET /auth/providers': () => gate.then(() => providers), 'GET /auth/session/me': () => gate.then(() => ({ body: fullSession('t1') })) });
    const c = new DesktopAuthController(BASE, vi.fn());
    let redraws = 0;
    c.subscribe(() => redraws++);
    const before = c.getSnapshot();
    // The first screen is drawn from this snapshot: the check shows as running from the start.
    expect(before).toMatchObject({ ...first, loading: true, providersPending: true });
    c.start();
    await vi.waitFor(() => expect(fake.count('GET /auth/providers')).toBe(1));
    expect(redraws).toBe(0);
    expect(c.getSnapshot()).toBe(before);
    release();
    await vi.waitFor(() => expect(c.getSnapshot().loading).toBe(false));
    expect(c.getSnapshot()).toMatchObject({ providersPending: false, booting: false, available: true });
    expect(redraws).toBe(1);
    c.stop();
  });

  it('without a service address nothing is checked, and nothing shows as running', () => {
    const c = new DesktopAuthController(' ', vi.fn());
    expect(c.getSnapshot()).toMatchObject({ loading: false, providersPending: false, booting: false });
  });

  it('with a remembered account is signed in at once, and the check replaces it', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    writeStoredAccount(fullSession('t1'));
    let answer: (a: { body: unknown }) => void = () => {};
    installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => new Promise((resolve) => (answer = resolve)) });
    const { c } = controller();
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, provisional: true, booting: false, token: 't1', session: { user: { displayName: '李雷' } } });
    await vi.waitFor(() => expect(c.getSnapshot().loading).toBe(true));
    answer({ body: { ...fullSession('t1'), user: { displayName: '韩梅梅', phone: '139' } } });
    await vi.waitFor(() => expect(c.getSnapshot().provisional).toBe(false));
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, loading: false, session: { user: { displayName: '韩梅梅' } } });
    // The next start draws the account as the service confirmed it.
    expect(new DesktopAuthController(BASE, vi.fn()).getSnapshot()).toMatchObject({ provisional: true, session: { user: { displayName: '韩梅梅' } } });
    c.stop();
  });

  it.each<[string, () => FakeAnswer, boolean]>([
    ['confirms the remembered account', () => ({ body: fullSession('t1') }), true],
    ['is refused', () => ({ status: 401 }), false],
  ])('a start-up check that %s redraws its listeners once', async (_name, answer, authenticated) => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    writeStoredAccount(fullSession('t1'));
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => gate.then(answer) });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().loading).toBe(true));
    let redraws = 0;
    c.subscribe(() => redraws++);
    release();
    await vi.waitFor(() => expect(c.getSnapshot().loading).toBe(false));
    expect(c.getSnapshot()).toMatchObject({ authenticated, provisional: false, booting: false });
    // the answer and the end of the check come as one change
    expect(redraws).toBe(1);
    c.stop();
  });

  it.each([
    ['401', { status: 401 }, { token: null, account: false, invalidated: true, error: null }],
    ['unreachable service', new TypeError('Failed to fetch'), { token: 't1', account: true, invalidated: false, error: SERVICE_UNAVAILABLE_TEXT }],
    ['service error', { status: 500, body: { message: 'db down' } }, { token: 't1', account: true, invalidated: false, error: 'db down' }],
  ])('a remembered account the check answers with %s signs out at once, without retrying', async (_name, answer, want) => {
    vi.useFakeTimers();
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    writeStoredAccount(fullSession('t1'));
    const fake = installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => answer });
    const { c } = controller();
    expect(c.getSnapshot().authenticated).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(c.getSnapshot()).toMatchObject({ authenticated: false, provisional: false, loading: false, error: want.error });
    await vi.advanceTimersByTimeAsync(SESSION_RETRY_WINDOW_MS);
    expect(fake.count('GET /auth/session/me')).toBe(1);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe(want.token);
    expect(localStorage.getItem(AUTH_ACCOUNT_KEY) !== null).toBe(want.account);
    expect(invalidations.length > 0).toBe(want.invalidated);
    c.stop();
  });

  it('a sign-out while the remembered account is checked stays signed out when the check answers signed in', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    writeStoredAccount(fullSession('t1'));
    let answer: (a: { body: unknown }) => void = () => {};
    installFakeFetch({
      'GET /auth/providers': () => providers,
      'GET /auth/session/me': () => new Promise((resolve) => (answer = resolve)),
      'POST /auth/logout': () => ({ body: { ok: true } }),
    });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().loading).toBe(true));
    const out = c.logout();
    await vi.waitFor(() => expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull());
    // The service read the check before it saw the sign-out.
    answer({ body: fullSession('t1') });
    await out;
    expect(c.getSnapshot()).toMatchObject({ authenticated: false, logoutBusy: false, provisional: false });
    expect(localStorage.getItem(AUTH_ACCOUNT_KEY)).toBeNull();
    c.stop();
  });

  it.each([
    ['needs a phone binding', JSON.stringify({ user: { displayName: 'A', phone: '' } })],
    ['does not parse', '{"user":'],
  ])('an account that %s is not drawn before its check', (_name, stored) => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    localStorage.setItem(AUTH_ACCOUNT_KEY, stored);
    const snapshot = new DesktopAuthController(BASE, vi.fn()).getSnapshot();
    // Its stored token still is: checked behind the workbench's frame.
    expect(snapshot).toMatchObject({ authenticated: false, provisional: false, booting: true });
  });

  it('forgets the remembered account when the check finds the phone binding missing', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    writeStoredAccount(fullSession('t1'));
    installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => ({ body: { ...fullSession('t1'), user: { displayName: 'A', phone: null } } }) });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().needsPhoneBinding).toBe(true));
    expect(localStorage.getItem(AUTH_ACCOUNT_KEY)).toBeNull();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe('t1');
    c.stop();
  });

  it('shares one running refresh between callers', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    const fake = installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': (call) => ({ body: fullSession(bearer(call)) }) });
    const { c } = controller();
    await Promise.all([c.refresh(), c.refresh()]);
    expect(fake.count('GET /auth/session/me')).toBe(1);
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, token: 't1', needsPhoneBinding: false });
    c.stop();
  });

  it('the first check takes the one sent as the page started; later checks ask again', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    const fake = installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': (call) => ({ body: fullSession(bearer(call)) }) });
    const early = startEarlyAuthCheck(BASE);
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    await expect(early).resolves.toMatchObject({ authenticated: true, token: 't1' });
    expect(fake.count('GET /auth/session/me')).toBe(1);
    expect(fake.count('GET /auth/providers')).toBe(1);
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, token: 't1', available: true });
    await c.refresh();
    expect(fake.count('GET /auth/session/me')).toBe(2);
    c.stop();
  });

  it('no early check is sent without a stored token or a service address', () => {
    const fake = installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => ({ body: fullSession('t1') }) });
    expect(startEarlyAuthCheck(BASE)).toBeNull();
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    expect(startEarlyAuthCheck(' ')).toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ['another token stored since', () => localStorage.setItem(AUTH_TOKEN_KEY, 't2'), 't2'],
    ['another service', () => startEarlyAuthCheck('http://other.test'), 't1'],
  ])('an early check is not used for %s', async (_name, change, token) => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    const fake = installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': (call) => ({ body: fullSession(bearer(call)) }) });
    startEarlyAuthCheck(BASE);
    change();
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, token });
    expect(fake.calls.filter((call) => call.path === '/auth/session/me').map(bearer).at(-1)).toBe(token);
    c.stop();
  });

  it.each([
    ['401', { status: 401, body: { code: 'unauthorized' } }],
    ['signed-out record', { body: { authenticated: false } }],
  ])('a %s removes the token and raises the invalidation at once', async (_name, answer) => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => answer });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
    expect(invalidations).toEqual([{ source: 'readSession', reason: 'unauthorized' }]);
    expect(c.getSnapshot().authenticated).toBe(false);
    c.stop();
  });

  it.each([
    ['no phone', { ...fullSession('t'), user: { displayName: 'A', phone: ' ' } }, { needsPhoneBinding: true, authenticated: false }],
    ['no token', { ...fullSession('t'), token: undefined }, { needsPhoneBinding: false, authenticated: false, token: null }],
  ])('a record with %s is not signed in', async (_name, record, want) => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't');
    installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => ({ body: record }) });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    expect(c.getSnapshot()).toMatchObject(want);
    c.stop();
  });

  it.each([
    ['an empty success body', { status: 200, raw: '' }, 'Failed to load desktop auth session.'],
    ['an unreachable service', new TypeError('Failed to fetch'), SERVICE_UNAVAILABLE_TEXT],
    ['a service error', { status: 500, body: { message: 'db down' } }, 'db down'],
  ])('a failed boot refresh with %s signs out, keeps the token and reports', async (_name, answer, error) => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    installFakeFetch({ 'GET /auth/providers': () => providers, 'GET /auth/session/me': () => answer });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    expect(c.getSnapshot()).toMatchObject({ authenticated: false, available: false, providers: [], error });
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe('t1');
    c.stop();
  });

  it('keeps a signed-in session through a passing outage and retries with backoff', async () => {
    vi.useFakeTimers();
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    let down = false;
    const fake = installFakeFetch({
      'GET /auth/providers': () => providers,
      'GET /auth/session/me': (call) => (down ? { status: 503 } : { body: fullSession(bearer(call)) }),
    });
    const { c } = controller();
    await vi.advanceTimersByTimeAsync(0);
    expect(c.getSnapshot().authenticated).toBe(true);
    down = true;
    await c.refresh();
    expect(c.getSnapshot().authenticated).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000 + 2_000);
    expect(fake.count('GET /auth/session/me')).toBe(4);
    down = false;
    await vi.advanceTimersByTimeAsync(4_000);
    expect(fake.count('GET /auth/session/me')).toBe(5);
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, error: null });
    c.stop();
  });

  it('gives up after the retry window: signed out, token kept', async () => {
    vi.useFakeTimers();
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    let down = false;
    installFakeFetch({
      'GET /auth/providers': () => providers,
      'GET /auth/session/me': (call) => (down ? new TypeError('Failed to fetch') : { body: fullSession(bearer(call)) }),
    });
    const { c } = controller();
    await vi.advanceTimersByTimeAsync(0);
    down = true;
    await c.refresh();
    await vi.advanceTimersByTimeAsync(SESSION_RETRY_WINDOW_MS - 10_000);
    expect(c.getSnapshot().authenticated).toBe(true);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(c.getSnapshot()).toMatchObject({ authenticated: false, error: SERVICE_UNAVAILABLE_TEXT });
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe('t1');
    c.stop();
  });

  it('opens the login page, polls until bound and exchanges the attempt once', async () => {
    vi.useFakeTimers();
    let status = 'pending';
    const fake = installFakeFetch({
      'GET /auth/providers': () => providers,
      'POST /auth/desktop/attempt': (call) => ({ body: { attemptId: 'a/1', pollSecret: 's1', loginUrl: `${BASE}/signin/desktop?i=${(call.body as { instanceId: string }).instanceId}` } }),
      'GET /auth/desktop/attempt/a%2F1/status': (call) => (call.url.searchParams.get('pollSecret') === 's1' ? { body: { status } } : { status: 403 }),
      'POST /auth/desktop/exchange': () => ({ body: { token: 'new-token', session: fullSession('new-token') } }),
      'GET /auth/session/me': (call) => ({ body: fullSession(bearer(call)) }),
    });
    const { c, openLink } = controller();
    await vi.advanceTimersByTimeAsync(0);
    await c.beginProviderLogin(' ');
    expect(c.getSnapshot().startingProviderId).toBe('browser');
    expect(openLink).toHaveBeenCalledWith(expect.stringMatching(/^http:\/\/auth\.test\/signin\/desktop\?i=.+/));
    await vi.advanceTimersByTimeAsync(ATTEMPT_POLL_INTERVAL_MS * 2);
    expect(c.getSnapshot().authenticated).toBe(false);
    status = 'bound';
    await vi.advanceTimersByTimeAsync(ATTEMPT_POLL_INTERVAL_MS * 3);
    expect(fake.count('POST /auth/desktop/exchange')).toBe(1);
    expect(fake.count('GET /auth/desktop/attempt/a%2F1/status')).toBe(3);
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, token: 'new-token', startingProviderId: null });
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe('new-token');
    c.stop();
  });

  it.each([
    ['opens', () => undefined, null],
    ['has no handler', () => Promise.reject(new Error('Failed to open: Operation not supported')), '无法打开：系统中没有能打开它的应用程序。'],
    ['fails with the host\'s reason', () => Promise.reject(new Error('Failed to open: Permission denied')), '无法打开：Permission denied'],
    ['fails with a bare string', () => Promise.reject('no handler'), 'no handler'],
    ['fails without a text', () => Promise.reject(new Error('')), TEXTS.openFailed],
  ])('when the browser %s, the address is kept, the failure told, and polling signs in', async (_name, open, failure) => {
    vi.useFakeTimers();
    let status = 'pending';
    installFakeFetch({
      'GET /auth/providers': () => providers,
      'POST /auth/desktop/attempt': () => ({ body: { attemptId: 'a1', pollSecret: 's1', loginUrl: `${BASE}/signin/desktop?attempt=a1` } }),
      'GET /auth/desktop/attempt/a1/status': () => ({ body: { status } }),
      'POST /auth/desktop/exchange': () => ({ body: { token: 'tok', session: fullSession('tok') } }),
      'GET /auth/session/me': (call) => ({ body: fullSession(bearer(call)) }),
    });
    const { c } = controller(vi.fn(open));
    await vi.advanceTimersByTimeAsync(0);
    await c.beginProviderLogin('browser');
    expect(c.getSnapshot()).toMatchObject({ startingProviderId: 'browser', loginUrl: `${BASE}/signin/desktop?attempt=a1`, openFailure: failure, error: null });
    status = 'bound';
    await vi.advanceTimersByTimeAsync(ATTEMPT_POLL_INTERVAL_MS * 2);
    expect(c.getSnapshot()).toMatchObject({ authenticated: true, token: 'tok', startingProviderId: null, loginUrl: null, openFailure: null });
    c.stop();
  });

  it('forgets the address and the failure when the login is cancelled', async () => {
    installFakeFetch({
      'GET /auth/providers': () => providers,
      'POST /auth/desktop/attempt': () => ({ body: { attemptId: 'a', pollSecret: 's', loginUrl: `${BASE}/signin` } }),
    });
    const { c } = controller(vi.fn(() => Promise.reject(new Error('Failed to open: no handler'))));
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    await c.beginProviderLogin('browser');
    expect(c.getSnapshot()).toMatchObject({ loginUrl: `${BASE}/signin`, openFailure: '无法打开：系统中没有能打开它的应用程序。' });
    c.cancelLogin();
    expect(c.getSnapshot()).toMatchObject({ startingProviderId: null, loginUrl: null, openFailure: null });
    c.stop();
  });

  it('refuses to start a login while no provider is available', async () => {
    installFakeFetch({ 'GET /auth/providers': () => ({ body: { items: [] } }) });
    const { c, openLink } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    await c.beginProviderLogin('browser');
    expect(c.getSnapshot()).toMatchObject({ error: TEXTS.unavailable, startingProviderId: null });
    expect(openLink).not.toHaveBeenCalled();
    c.stop();
  });

  it('exchanges a grant once, even when it arrives twice or again after sign-out', async () => {
    let release: () => void = () => {};
    const fake = installFakeFetch({
      'GET /auth/providers': () => providers,
      'POST /auth/session/exchange': () =>
        new Promise((resolve) => {
          release = () => resolve({ body: { token: 'tg', session: fullSession('tg') } });
        }),
      'GET /auth/session/me': (call) => (bearer(call) ? { body: fullSession(bearer(call)) } : { status: 401 }),
      'POST /auth/logout': () => ({ body: { ok: true } }),
    });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    const first = c.handleDeepLinkCallback({ status: 'success', grant: 'g-1' });
    const second = c.handleDeepLinkCallback({ status: 'success', grant: ' g-1 ' });
    await vi.waitFor(() => expect(fake.count('POST /auth/session/exchange')).toBe(1));
    release();
    await Promise.all([first, second]);
    expect(c.getSnapshot().authenticated).toBe(true);
    await c.logout();
    expect(c.getSnapshot().authenticated).toBe(false);
    await c.handleDeepLinkCallback({ status: 'success', grant: 'g-1' });
    expect(fake.count('POST /auth/session/exchange')).toBe(1);
    expect(c.getSnapshot().authenticated).toBe(false);
    c.stop();
  });

  it.each([
    [{ status: 'error' }, { error: 'Login failed.' }],
    [{ status: 'error', message: ' denied ' }, { error: 'denied' }],
    [{ status: 'success' }, { error: null }],
    [{ status: 'other', grant: '' }, { error: TEXTS.badGrant }],
  ])('callback %j ends the awaited login with %j', async (fields, want) => {
    installFakeFetch({
      'GET /auth/providers': () => providers,
      'POST /auth/desktop/attempt': () => ({ body: { attemptId: 'a', pollSecret: 's', loginUrl: `${BASE}/signin` } }),
    });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().booting).toBe(false));
    await c.beginProviderLogin('browser');
    await c.handleDeepLinkCallback(fields);
    expect(c.getSnapshot()).toMatchObject({ startingProviderId: null, ...want });
    c.stop();
  });

  it('signs out even when the logout request fails', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 't1');
    installFakeFetch({
      'GET /auth/providers': () => providers,
      'GET /auth/session/me': (call) => (bearer(call) ? { body: fullSession(bearer(call)) } : { status: 401 }),
      'POST /auth/logout': () => ({ status: 500 }),
    });
    const { c } = controller();
    await vi.waitFor(() => expect(c.getSnapshot().authenticated).toBe(true));
    await c.logout();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
    expect(invalidations).toContainEqual({ source: 'logout', reason: 'cleared' });
    expect(c.getSnapshot()).toMatchObject({ error: 'Desktop auth request failed.', logoutBusy: false });
    await c.refresh();
    expect(c.getSnapshot().authenticated).toBe(false);
    c.stop();
  });
});
