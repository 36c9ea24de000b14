import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { HostBridge } from '../../bridge/host';
import { updateSidebarItem, UPDATE_LAST_CHECKED_KEY } from './update-sidebar-item';
import { readLastCheckedAt, useDesktopUpdater } from './use-desktop-updater';

function wrapper({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{children}</QueryClientProvider>;
}

function desktop(check: () => Promise<unknown>, supported = true) {
  const host = vi.fn((facility: string, op: string) => (facility === 'updater' && op === 'check' ? check() : Promise.resolve(null)));
  const invoke = vi.fn(async (command: string) =>
    command === 'updater_environment' ? { supported, reason: supported ? null : 'read-only', executablePath: '/x', appBundlePath: null } : null,
  );
  window.__CORVINA__ = { host, invoke } as unknown as HostBridge;
  return host;
}

describe('readLastCheckedAt', () => {
  it.each([
    ['1700000000000', 1_700_000_000_000],
    ['0', null],
    ['-5', null],
    ['soon', null],
  ])('%j → %s', (text, want) => {
    localStorage.setItem(UPDATE_LAST_CHECKED_KEY, text);
    expect(readLastCheckedAt()).toBe(want);
  });
});

describe('useDesktopUpdater', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    delete window.__CORVINA__;
  });

  it('runs no check in the web preview', async () => {
    const { result } = renderHook(() => useDesktopUpdater('0.11.199'), { wrapper });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(result.current.status).toEqual({ state: 'idle', lastCheckedAt: null });
    expect(updateSidebarItem(result.current.status)).toBeNull();
  });

  it('announces an available update with a download entry', async () => {
    const host = desktop(async () => ({ available: true, currentVersion: '0.11.199', version: '0.12.0', date: '2026-12-01', body: '修复' }));
    const { result } = renderHook(() => useDesktopUpdater('0.11.199'), { wrapper });
    await waitFor(() => expect(result.current.status.state).toBe('available'));
    expect(result.current.status).toMatchObject({ version: '0.12.0', date: '2026-12-01', notes: '修复' });
    expect(updateSidebarItem(result.current.status)).toEqual({ icon: 'download', label: '有可用更新', action: 'overview' });
    expect(host).toHaveBeenCalledWith('updater', 'check', { timeout: 8000 });
    expect(host.mock.calls.filter(([f]) => f === 'updater')).toHaveLength(1);
  });

  it('remembers when a check found nothing', async () => {
    desktop(async () => null);
    const { result } = renderHook(() => useDesktopUpdater('0.11.199'), { wrapper });
    await waitFor(() => expect(result.current.status).toMatchObject({ state: 'idle', lastCheckedAt: expect.any(Number) }));
    expect(Number(localStorage.getItem(UPDATE_LAST_CHECKED_KEY))).toBeGreaterThan(0);
  });

  it('keeps the previous status when the check fails, and skips unsupported builds', async () => {
    localStorage.setItem(UPDATE_LAST_CHECKED_KEY, '123');
    desktop(async () => Promise.reject('timed out'));
    const failed = renderHook(() => useDesktopUpdater('0.11.199'), { wrapper });
    await waitFor(() => expect(failed.result.current.environment).not.toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(failed.result.current.status).toEqual({ state: 'idle', lastCheckedAt: 123 });
    const host = desktop(async () => ({ available: true, version: '9' }), false);
    const skipped = renderHook(() => useDesktopUpdater('0.11.199'), { wrapper });
    await waitFor(() => expect(skipped.result.current.environment).not.toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.mock.calls.filter(([f]) => f === 'updater')).toHaveLength(0);
  });
});
