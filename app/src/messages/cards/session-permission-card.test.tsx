import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PendingRequest } from '@/workspace/events/record-folds';
import { SessionPermissionCard } from './session-permission-card';

const request = (extra: Partial<PendingRequest> = {}): PendingRequest => ({ id: 'per_1', sessionID: 's1', receivedAt: 1, permission: 'bash', patterns: ['npm i', ' '], metadata: {}, ...extra });

function renderCard(permission: PendingRequest, busy = false) {
  const handlers = { onApproveOnce: vi.fn(), onApproveForSession: vi.fn(), onReject: vi.fn() };
  const view = render(<SessionPermissionCard busy={busy} permission={permission} {...handlers} />);
  return { ...handlers, view };
}

describe('SessionPermissionCard', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('is inert for 400 ms, then each button replies once with the request id', () => {
    const { onApproveOnce, onApproveForSession, onReject } = renderCard(request());
    const once = screen.getByRole('button', { name: '允许一次' });
    fireEvent.click(once);
    expect(once).toBeDisabled();
    expect(screen.getByText('稍等片刻后可操作。')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(399));
    fireEvent.click(once);
    expect(onApproveOnce).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText('请选择授权范围。')).toBeInTheDocument();
    fireEvent.click(once);
    fireEvent.click(screen.getByRole('button', { name: '本会话内允许' }));
    fireEvent.click(screen.getByRole('button', { name: '拒绝' }));
    expect(onApproveOnce.mock.calls).toEqual([['per_1']]);
    expect(onApproveForSession.mock.calls).toEqual([['per_1']]);
    expect(onReject.mock.calls).toEqual([['per_1']]);
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['拒绝', '允许一次', '本会话内允许']);
  });

  it('re-arms for a new request and stays disabled while busy', () => {
    const { view, onReject } = renderCard(request());
    act(() => vi.advanceTimersByTime(400));
    view.rerender(<SessionPermissionCard busy={false} permission={request({ id: 'per_2' })} onApproveOnce={vi.fn()} onApproveForSession={vi.fn()} onReject={onReject} />);
    expect(screen.getByRole('button', { name: '拒绝' })).toBeDisabled();
    act(() => vi.advanceTimersByTime(400));
    view.rerender(<SessionPermissionCard busy permission={request({ id: 'per_2' })} onApproveOnce={vi.fn()} onApproveForSession={vi.fn()} onReject={onReject} />);
    expect(screen.getByRole('button', { name: '拒绝' })).toBeDisabled();
  });

  it.each([
    ['doom_loop naming a tool', { permission: 'doom_loop', patterns: [], metadata: { tool: 'bash' } }, '工具', 'bash', '检测到循环重试'],
    ['doom_loop with patterns only', { permission: 'doom_loop', patterns: ['a', 'b'], metadata: {} }, '重复调用', 'a, b', '检测到循环重试'],
    ['doom_loop without tool or patterns', { permission: 'doom_loop', patterns: [], metadata: {} }, '重复调用', '重复工具调用', '检测到循环重试'],
    ['another permission', { permission: 'edit', patterns: ['src/*', ''] }, '范围', 'src/*', '需要授权'],
    ['another permission without patterns', { permission: 'edit', patterns: [] }, '范围', '—', '需要授权'],
  ])('%s shows its scope', (_name, extra, scopeLabel, scopeValue, title) => {
    renderCard(request(extra));
    const heading = screen.getByRole('heading', { name: title });
    expect(heading.id).toBe('session-permission-title-per_1');
    expect(screen.getByRole('region', { name: title })).toHaveClass('session-inline-card', 'session-inline-card--permission');
    const scope = screen.getByText(scopeLabel).closest('div')!;
    expect(scope.querySelector('code')?.textContent).toBe(scopeValue);
  });

  it('shows the metadata redacted under 详情, and no details without metadata', () => {
    const { view } = renderCard(request({ metadata: { command: 'ls', apiToken: 'sk-123' } }));
    expect(view.container.querySelector('.session-inline-stack')).not.toBeNull();
    const details = screen.getByText('详情').closest('details')!;
    expect(details.open).toBe(false);
    expect(details.textContent).toContain('"command": "ls"');
    expect(details.textContent).toContain('[redacted]');
    expect(details.textContent).not.toContain('sk-123');
    view.unmount();
    renderCard(request({ metadata: {} }));
    expect(screen.queryByText('详情')).toBeNull();
  });
});
