import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { HostBridge } from '../../bridge/host';
import { AuthProvider } from '../../sign-in/auth-context';
import type { AuthContextValue } from '../../sign-in/use-desktop-auth-controller';
import type { ShellOperations } from '../shell-operations';
import { UPDATE_LAST_CHECKED_KEY } from '../update/update-sidebar-item';
import { ShellAccountFooter } from './shell-account-footer';

// The host's updater answers `answer` to its check.
function desktop(answer: unknown) {
  const host = vi.fn((facility: string, op: string) => Promise.resolve(facility === 'updater' && op === 'check' ? answer : null));
  const invoke = vi.fn(async (command: string) =>
    command === 'updater_environment' ? { supported: true, reason: null, executablePath: '/x', appBundlePath: null } : null,
  );
  window.__CORVINA__ = { host, invoke } as unknown as HostBridge;
  return host;
}

const auth = { session: { authenticated: true, user: { displayName: '桌面用户', phone: '13900000000' } }, logoutBusy: false } as unknown as AuthContextValue;

function renderFooter(operations: Partial<ShellOperations>) {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <AuthProvider value={auth}>
        <ShellAccountFooter operations={operations as ShellOperations} currentVersion="0.11.199" />
      </AuthProvider>
    </QueryClientProvider>,
  );
}

describe('ShellAccountFooter', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    delete window.__CORVINA__;
  });

  it.each([
    ['an available update gets an entry that opens the general settings', { available: true, currentVersion: '0.11.199', version: '0.12.0' }, true],
    ['nothing new gets no entry', null, false],
  ])('%s', async (_name, answer, shown) => {
    const host = desktop(answer);
    const openSettings = vi.fn();
    renderFooter({ openSettings });
    expect(screen.getByText('桌面用户')).toBeTruthy();
    await waitFor(() => expect(host).toHaveBeenCalledWith('updater', 'check', expect.anything()));
    // A check that found nothing has ended once it stores when it ran.
    if (!shown) await waitFor(() => expect(localStorage.getItem(UPDATE_LAST_CHECKED_KEY)).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: '账户菜单' }));
    await screen.findByText('退出登录');
    if (!shown) {
      expect(screen.queryByText('有可用更新')).toBeNull();
      return;
    }
    const entry = await screen.findByText('有可用更新');
    fireEvent.click(entry);
    expect(openSettings).toHaveBeenCalledWith('general');
  });
});
