import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn() }));
vi.mock('@/lib/early-toast', () => ({ earlyToast: toasts }));

const clipboard = vi.hoisted(() => ({ copyTextToClipboard: vi.fn(() => Promise.resolve()) }));
vi.mock('@/lib/clipboard', () => clipboard);

import { LOGIN_WAIT_MS, LoginScreen, MANUAL_LOGIN_WAIT_MS, type LoginScreenProps } from './login-screen';

function props(over: Partial<LoginScreenProps> = {}): LoginScreenProps {
  return {
    providers: [{ id: 'browser', available: true }],
    session: { authenticated: false },
    startingProviderId: null,
    loading: false,
    error: null,
    onStart: vi.fn(),
    onCancel: vi.fn(),
    onLogout: vi.fn(),
    onRetry: vi.fn(),
    onOpenTerms: vi.fn(),
    ...over,
  };
}

describe('LoginScreen', () => {
  afterEach(() => {
    vi.useRealTimers();
    toasts.error.mockReset();
    toasts.warning.mockReset();
  });

  it('starts a login with the first available provider', () => {
    const p = props({ providers: [{ id: 'dingtalk', available: true }, { id: 'test', available: true }] });
    render(<LoginScreen {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    expect(p.onStart).toHaveBeenCalledWith('dingtalk');
  });

  it.each([
    ['the list is on its way', { providers: [], providersPending: true, loading: true }, 'browser'],
    ['the list came', { providers: [{ id: 'dingtalk', available: true }], providersPending: false, loading: false }, 'dingtalk'],
    ['a refresh runs', { providers: [{ id: 'dingtalk', available: true }], providersPending: false, loading: true }, null],
  ])('the Login button while %s', (_name, over, started) => {
    const p = props(over);
    render(<LoginScreen {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Login' }));
    expect(screen.queryByRole('button', { name: '重试' })).toBeNull();
    if (started) expect(p.onStart).toHaveBeenCalledWith(started);
    else expect(p.onStart).not.toHaveBeenCalled();
  });

  it('offers a retry when no provider could be loaded, and toasts the error', () => {
    const p = props({ providers: [], error: '登录服务暂时不可用，请稍后重试或联系管理员。' });
    render(<LoginScreen {...p} />);
    expect(screen.queryByRole('button', { name: 'Login' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(p.onRetry).toHaveBeenCalledTimes(1);
    expect(toasts.error).toHaveBeenCalledWith('登录服务暂时不可用，请稍后重试或联系管理员。');
  });

  it('while waiting ignores clicks, offers cancel and gives up after 60 s', () => {
    vi.useFakeTimers();
    const p = props({ startingProviderId: 'browser' });
    render(<LoginScreen {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Login...' }));
    expect(p.onStart).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: '取消' })).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(LOGIN_WAIT_MS - 1);
    });
    expect(p.onCancel).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(toasts.warning).toHaveBeenCalledWith('登录超时，请重试');
    expect(p.onCancel).toHaveBeenCalledTimes(1);
  });

  it('shows the address with a copy button when the browser could not be opened, and waits as long as the polling', async () => {
    vi.useFakeTimers();
    const url = 'http://127.0.0.1:8788/signin/desktop?attempt=a1';
    const p = props({ startingProviderId: 'browser', loginUrl: url, openFailure: 'Failed to open: Operation not supported' });
    render(<LoginScreen {...p} />);
    expect(screen.getByText('无法打开系统浏览器')).toBeInTheDocument();
    expect(screen.getByText('Failed to open: Operation not supported')).toBeInTheDocument();
    expect(screen.getByTestId('login-url')).toHaveTextContent(url);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '复制登录地址' }));
    });
    expect(clipboard.copyTextToClipboard).toHaveBeenCalledWith(url);
    expect(screen.getByRole('button', { name: '复制登录地址' })).toHaveTextContent('已复制');
    act(() => {
      vi.advanceTimersByTime(LOGIN_WAIT_MS);
    });
    expect(p.onCancel).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(MANUAL_LOGIN_WAIT_MS - LOGIN_WAIT_MS);
    });
    expect(p.onCancel).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the browser opened', { startingProviderId: 'browser', loginUrl: 'http://a/signin', openFailure: null }],
    ['no login is awaited', { startingProviderId: null, loginUrl: 'http://a/signin', openFailure: 'no handler' }],
  ])('shows no address when %s', (_name, over) => {
    render(<LoginScreen {...props(over)} />);
    expect(screen.queryByTestId('login-manual-address')).toBeNull();
  });

  it('shows the user row of a session without a token', () => {
    const p = props({ session: { authenticated: true, user: { displayName: 'zoe' }, provider: 'test' } });
    render(<LoginScreen {...p} />);
    expect(screen.getByText('Z')).toBeInTheDocument();
    expect(screen.getByText(/zoe/)).toHaveTextContent('zoe · 测试账号');
    fireEvent.click(screen.getByRole('button', { name: '退出' }));
    expect(p.onLogout).toHaveBeenCalled();
  });
});
