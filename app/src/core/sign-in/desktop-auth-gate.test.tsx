import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeFetch, type FakeCall } from '@/test/fake-fetch';
import { drainDeepLinks, queueDeepLinks } from '../bridge/deep-links';
import { PlatformContext, type PlatformBridge } from '../bridge/platform-context';
import { AUTH_TOKEN_KEY, writeStoredAccount } from './auth-storage';
import { API_401_EVENT } from './auth-transport';
import { useAuthSelector } from './auth-context';
import { DesktopAuthGate } from './desktop-auth-gate';

const session = (token: string) => ({ authenticated: true, token, user: { displayName: '韩梅梅', phone: '139' } });
const bearer = (call: FakeCall) => call.headers.get('Authorization')?.replace('Bearer ', '') ?? '';

const platform: PlatformBridge = { platform: 'web', openLink: vi.fn(), restart: vi.fn(), notify: vi.fn(), fetch: vi.fn() };

function renderGate(checkingStoredSession?: ReactNode) {
  const client = new QueryClient();
  return render(
    <QueryClientProvider client={client}>
      <PlatformContext.Provider value={platform}>
        <DesktopAuthGate checkingStoredSession={checkingStoredSession}>
          <p>工作台</p>
        </DesktopAuthGate>
      </PlatformContext.Provider>
    </QueryClientProvider>,
  );
}

function fakeService() {
  return installFakeFetch({
    'GET /auth/providers': () => ({ body: { items: [{ id: 'browser', available: true }] } }),
    'GET /auth/session/me': (call) => (bearer(call) ? { body: session(bearer(call)) } : { status: 401 }),
    'POST /auth/session/exchange': (call) => ({ body: { token: `tok-${(call.body as { grant: string }).grant}`, session: session(`tok-${(call.body as { grant: string }).grant}`) } }),
  });
}

describe('DesktopAuthGate', () => {
  beforeEach(() => {
    localStorage.clear();
    drainDeepLinks(window);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('without a stored token shows the sign-in screen at once, without reading the session', async () => {
    const fake = fakeService();
    renderGate();
    expect(screen.getByRole('button', { name: 'Login' })).toBeEnabled();
    expect(screen.queryByRole('status', { name: 'Loading' })).toBeNull();
    await vi.waitFor(() => expect(fake.count('GET /auth/providers')).toBe(1));
    expect(screen.queryByText('工作台')).toBeNull();
    expect(fake.count('GET /auth/session/me')).toBe(0);
  });

  it.each([
    { stored: null, remembered: false, first: 'sign-in', then: 'sign-in', banner: false },
    { stored: 'tok-good', remembered: false, first: 'frame', then: 'workbench', banner: false },
    // A stored session the service no longer knows shows the frame only while it is checked.
    { stored: 'tok-gone', remembered: false, first: 'frame', then: 'sign-in', banner: false },
    // With the account remembered, the workbench itself shows while the session is checked.
    { stored: 'tok-good', remembered: true, first: 'workbench', then: 'workbench', banner: false },
    // It was shown, so its end is told as for any session that ends.
    { stored: 'tok-gone', remembered: true, first: 'workbench', then: 'sign-in', banner: true },
  ])('with stored token $stored (account remembered: $remembered) shows the $first first, then the $then', async ({ stored, remembered, first, then, banner }) => {
    const fake = installFakeFetch({
      'GET /auth/providers': () => ({ body: { items: [{ id: 'browser', available: true }] } }),
      'GET /auth/session/me': (call) => (bearer(call) === 'tok-good' ? { body: session('tok-good') } : { status: 401 }),
    });
    if (stored) localStorage.setItem(AUTH_TOKEN_KEY, stored);
    if (stored && remembered) writeStoredAccount(session(stored));
    renderGate(<p>工作台框架</p>);
    expect(screen.queryByRole('status', { name: 'Loading' })).toBeNull();
    expect(screen.queryByText('工作台框架') !== null).toBe(first === 'frame');
    expect(screen.queryByText('工作台') !== null).toBe(first === 'workbench');
    expect(screen.queryByRole('button', { name: 'Login' }) !== null).toBe(first === 'sign-in');
    if (stored) await vi.waitFor(() => expect(fake.count('GET /auth/session/me')).toBe(1));
    if (then === 'workbench') await screen.findByText('工作台');
    else {
      await screen.findByRole('button', { name: 'Login' });
      expect(screen.queryByText('工作台')).toBeNull();
    }
    expect(screen.queryByText('工作台框架')).toBeNull();
    // The banner follows the sign-in screen by one render (it is set once the
    // session is seen to have ended), so it is waited for, not read at once.
    if (banner) await screen.findByText('登录已过期，请重新登录后继续操作。');
    else expect(screen.queryByText('登录已过期，请重新登录后继续操作。')).toBeNull();
  });

  // The shell reads single fields through the store: the check's answer at
  // start-up changes the context's value, and must not redraw a reader whose
  // field stayed the same.
  it.each([
    { served: '韩梅梅', redraws: 0 },
    { served: '李雷', redraws: 1 },
  ])('a reader of the display name redraws $redraws time(s) when the check serves $served', async ({ served, redraws }) => {
    const fake = installFakeFetch({
      'GET /auth/providers': () => ({ body: { items: [{ id: 'browser', available: true }] } }),
      'GET /auth/session/me': (call) => ({ body: { ...session(bearer(call)), user: { displayName: served, phone: '139' } } }),
    });
    localStorage.setItem(AUTH_TOKEN_KEY, 'tok-good');
    writeStoredAccount(session('tok-good'));
    const names: (string | null | undefined)[] = [];
    function Name() {
      const name = useAuthSelector((auth) => auth.session.user?.displayName);
      names.push(name);
      return <p>{name}</p>;
    }
    const client = new QueryClient();
    render(
      <QueryClientProvider client={client}>
        <PlatformContext.Provider value={platform}>
          <DesktopAuthGate>
            <Name />
          </DesktopAuthGate>
        </PlatformContext.Provider>
      </QueryClientProvider>,
    );
    expect(screen.getByText('韩梅梅')).toBeInTheDocument();
    await vi.waitFor(() => expect(fake.count('GET /auth/session/me')).toBe(1));
    await screen.findByText(served);
    // The providers' answer and the check's end arrive too; let them settle.
    await act(async () => {});
    expect(names.length - 1).toBe(redraws);
  });

  it('takes the first queued callback, drops its copies and leaves the other links in order', async () => {
    const fake = fakeService();
    const first = 'corvina://auth-callback?status=success&grant=g1';
    const second = 'corvina://auth-callback?status=success&grant=g2';
    // The deep-link queue holds the launch link and the second-launch copy of it.
    queueDeepLinks(window, ['corvina://import-bundle?id=1', first, second, first]);
    renderGate();
    expect(window.__TARNWELL__?.deepLinks).toEqual(['corvina://import-bundle?id=1', second]);
    await screen.findByText('工作台');
    // Signed in, the gate looks at the queue again: the second callback finds the
    // user signed in and is not exchanged; the import link waits for its consumer.
    expect(fake.calls.filter((c) => c.path === '/auth/session/exchange').map((c) => c.body)).toEqual([{ grant: 'g1' }]);
    expect(window.__TARNWELL__?.deepLinks).toEqual(['corvina://import-bundle?id=1']);
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe('tok-g1');
  });

  it('a callback announced later is handled once and leaves the queue', async () => {
    const fake = fakeService();
    renderGate();
    await screen.findByRole('button', { name: 'Login' });
    const link = 'corvina://auth-callback?status=success&grant=g7';
    act(() => {
      queueDeepLinks(window, [link]);
      queueDeepLinks(window, [link]);
    });
    await screen.findByText('工作台');
    expect(fake.count('POST /auth/session/exchange')).toBe(1);
    expect(window.__TARNWELL__?.deepLinks).toEqual([]);
  });

  it('two 401 answers 2 s apart while signed in cause one session check', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    localStorage.setItem(AUTH_TOKEN_KEY, 'tok');
    const fake = fakeService();
    renderGate();
    await screen.findByText('工作台');
    const before = fake.count('GET /auth/session/me');
    act(() => {
      window.dispatchEvent(new Event(API_401_EVENT));
    });
    vi.setSystemTime(Date.now() + 2_000);
    act(() => {
      window.dispatchEvent(new Event(API_401_EVENT));
    });
    await vi.waitFor(() => expect(fake.count('GET /auth/session/me')).toBe(before + 1));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    vi.setSystemTime(Date.now() + 4_000);
    act(() => {
      window.dispatchEvent(new Event(API_401_EVENT));
    });
    await vi.waitFor(() => expect(fake.count('GET /auth/session/me')).toBe(before + 2));
  });

  it('a session that disappears shows the expiry banner over the sign-in screen', async () => {
    localStorage.setItem(AUTH_TOKEN_KEY, 'tok');
    let valid = true;
    installFakeFetch({
      'GET /auth/providers': () => ({ body: { items: [{ id: 'browser', available: true }] } }),
      'GET /auth/session/me': (call) => (valid ? { body: session(bearer(call)) } : { status: 401 }),
    });
    renderGate();
    await screen.findByText('工作台');
    valid = false;
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    // The focus refresh waits for its 3 s gap; a 401 elsewhere asks at once.
    act(() => {
      window.dispatchEvent(new Event(API_401_EVENT));
    });
    expect(await screen.findByRole('alert')).toHaveTextContent('登录已过期，请重新登录后继续操作。');
    expect(screen.queryByText('工作台')).toBeNull();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBeNull();
  });

  it('an account service that stays unreachable says so once, without the expiry banner, and 重试 restores the session', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    localStorage.setItem(AUTH_TOKEN_KEY, 'tok');
    let down = false;
    installFakeFetch({
      'GET /auth/providers': () => (down ? new TypeError('Failed to fetch') : { body: { items: [{ id: 'browser', available: true }] } }),
      'GET /auth/session/me': (call) => (down ? new TypeError('Failed to fetch') : { body: session(bearer(call)) }),
    });
    renderGate();
    await screen.findByText('工作台');
    down = true;
    act(() => {
      window.dispatchEvent(new Event(API_401_EVENT));
    });
    await act(() => vi.advanceTimersByTimeAsync(70_000));
    await screen.findByRole('button', { name: '重试' });
    expect(screen.queryByText('登录已过期，请重新登录后继续操作。')).toBeNull();
    expect(localStorage.getItem(AUTH_TOKEN_KEY)).toBe('tok');
    down = false;
    act(() => {
      screen.getByRole('button', { name: '重试' }).click();
    });
    await screen.findByText('工作台');
  });
});
