import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

const toasts = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn() }));
vi.mock('sonner', () => ({ toast: toasts }));

import { LOGIN_WAIT_MS, LoginScreen, type LoginScreenProps } from './login-screen';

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

  it('shows the user row of a session without a token', () => {
    const p = props({ session: { authenticated: true, user: { displayName: 'zoe' }, provider: 'test' } });
    render(<LoginScreen {...p} />);
    expect(screen.getByText('Z')).toBeInTheDocument();
    expect(screen.getByText(/zoe/)).toHaveTextContent('zoe · 测试账号');
    fireEvent.click(screen.getByRole('button', { name: '退出' }));
    expect(p.onLogout).toHaveBeenCalled();
  });
});
