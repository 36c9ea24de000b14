import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
import { SandboxDiagnosticsDialog } from './sandbox-diagnostics-dialog';
import { cleanupSummary, doctorSummary, probeSummary } from './sandbox-reports';

const m = vi.hoisted(() => ({ doctor: vi.fn(), cleanup: vi.fn(), probe: vi.fn() }));
vi.mock('@/clients/native/commands', () => ({ nativeSandboxDoctor: m.doctor, nativeSandboxCleanup: m.cleanup, nativeSandboxDebugProbe: m.probe }));

const worker: WorkspaceInfo = { id: 'tw_box', name: 'box', displayName: 'Sandbox box', workspaceType: 'remote', remoteType: 'tarnwell', sandboxContainerName: 'tarnwell-sbx-1' };

beforeEach(() => {
  m.cleanup.mockReset().mockResolvedValue({ candidates: ['tarnwell-sbx-1'], removed: ['tarnwell-sbx-1'], errors: [] });
});

describe('sandbox report summaries', () => {
  it.each([
    [{ installed: true, daemonRunning: true, permissionOk: true, ready: true }, true, 'Docker 已就绪，可以创建沙盒。'],
    [{ installed: true, daemonRunning: false, permissionOk: false, ready: false, error: 'Docker daemon is not running.' }, false, 'Docker daemon is not running.'],
    [{ installed: false, daemonRunning: false, permissionOk: false, ready: false, error: '  ' }, false, '沙盒需要 Docker。请安装并启动 Docker 后重试。'],
  ])('doctor %#', (result, ok, text) => {
    const summary = doctorSummary(result);
    expect(summary.ok).toBe(ok);
    expect(summary.lines).toContain(text);
  });

  it.each([
    [{ candidates: [], removed: [], errors: [] }, true, '未找到 Corvina Docker 容器。'],
    [{ candidates: ['a', 'b'], removed: ['a', 'b'], errors: [] }, true, '已删除 2 个 Corvina 容器。'],
    [{ candidates: ['a', 'b'], removed: ['a'], errors: ['b: busy'] }, false, '已删除 1 个容器，出现 1 个错误。'],
  ])('cleanup %#', (result, ok, head) => {
    const summary = cleanupSummary(result);
    expect(summary.ok).toBe(ok);
    expect(summary.lines[0]).toBe(head);
  });

  it('probe: ready only without an error; the failure reasons follow the verdict', () => {
    const time = () => 'T';
    expect(probeSummary({ runId: 'probe-1', ready: true, finishedAt: 5 }, time).lines).toEqual(['运行 probe-1 · 就绪 · T', '沙盒探测已成功完成。']);
    const failed = probeSummary({ runId: 'probe-2', ready: true, finishedAt: 5, error: 'Sandbox probe failed to start: boom', cleanup: { errors: ['docker logs failed: timeout'] } }, time);
    expect(failed.ok).toBe(false);
    expect(failed.lines).toEqual(['运行 probe-2 · 错误 · T', '沙盒探测失败。', 'Sandbox probe failed to start: boom', 'docker logs failed: timeout']);
  });
});

describe('SandboxDiagnosticsDialog clean-up', () => {
  it('asks first when sandbox workers run in the containers, naming them; cancel removes nothing', async () => {
    render(<SandboxDiagnosticsDialog open onClose={vi.fn()} workspaces={[{ id: 'l', workspaceType: 'local' }, worker]} cleanup={m.cleanup} />);
    fireEvent.click(screen.getByText('清理沙盒容器'));
    expect(screen.getByTestId('sandbox-cleanup-confirm').textContent).toContain('Sandbox box');
    expect(m.cleanup).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('取消'));
    expect(screen.queryByTestId('sandbox-cleanup-confirm')).toBeNull();
    expect(m.cleanup).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText('清理沙盒容器'));
    await act(async () => fireEvent.click(screen.getByText('删除容器')));
    expect(m.cleanup).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('sandbox-diagnostics-summary').textContent).toContain('已删除 1 个 Corvina 容器。');
  });

  it('runs at once when no worker uses a container, and a failed command shows its reason', async () => {
    m.cleanup.mockRejectedValueOnce(new Error('Docker cleanup is only available in the desktop runtime.'));
    render(<SandboxDiagnosticsDialog open onClose={vi.fn()} workspaces={[]} />);
    await act(async () => fireEvent.click(screen.getByText('清理沙盒容器')));
    expect(screen.queryByTestId('sandbox-cleanup-confirm')).toBeNull();
    expect(screen.getByTestId('sandbox-diagnostics-result').dataset.ok).toBe('false');
    expect(screen.getByTestId('sandbox-diagnostics-summary').textContent).toContain('only available in the desktop runtime');
  });
});
