import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
import { RemoteWorkerDialog } from './remote-worker-dialog';
import { SandboxWorkerDialog } from './sandbox-worker-dialog';

const worker = (id: string, host: string) => ({ id, tarnwellHostUrl: host, tarnwellToken: `token-${id}`, directory: '', displayName: id }) as unknown as WorkspaceInfo;
const value = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;

describe('sandbox worker form', () => {
  const props = { busy: false, progress: null, onCancel: () => {}, onSubmit: vi.fn(async () => true) };

  it('keeps what was typed while the workbench changes around it, and starts empty when opened again', () => {
    const { rerender } = render(<SandboxWorkerDialog open {...props} />);
    fireEvent.change(screen.getByLabelText('文件夹'), { target: { value: '/home/me/project' } });
    fireEvent.change(screen.getByLabelText('预设'), { target: { value: 'minimal' } });
    rerender(<SandboxWorkerDialog open {...props} busy />);
    rerender(<SandboxWorkerDialog open {...props} progress={{ runId: 'r', stage: '正在检查 Docker…', logs: [], error: null, containerName: null }} />);
    expect([value('文件夹'), value('预设')]).toEqual(['/home/me/project', 'minimal']);
    rerender(<SandboxWorkerDialog open={false} {...props} />);
    expect(screen.queryByLabelText('文件夹')).toBeNull();
    rerender(<SandboxWorkerDialog open {...props} />);
    expect([value('文件夹'), value('预设')]).toEqual(['', 'starter']);
  });
});

describe('remote worker form', () => {
  const props = { busy: false, onCancel: () => {}, onSubmit: vi.fn(async () => {}) };
  const a = worker('a', 'http://127.0.0.1:9001');
  const b = worker('b', 'http://127.0.0.1:9002');

  it('fills from the worker edited, keeps what is typed over it, and fills again for another worker', () => {
    const { rerender } = render(<RemoteWorkerDialog open editing={a} defaults={null} {...props} />);
    expect([value('服务器地址'), value('访问令牌')]).toEqual(['http://127.0.0.1:9001', 'token-a']);
    fireEvent.change(screen.getByLabelText('服务器地址'), { target: { value: 'http://127.0.0.1:9009' } });
    rerender(<RemoteWorkerDialog open editing={a} defaults={null} {...props} busy />);
    expect(value('服务器地址')).toBe('http://127.0.0.1:9009');
    rerender(<RemoteWorkerDialog open editing={b} defaults={null} {...props} />);
    expect([value('服务器地址'), value('访问令牌')]).toEqual(['http://127.0.0.1:9002', 'token-b']);
  });

  it("fills from a link's values, again for a newer link, and starts empty once closed and opened to add", () => {
    const first = { tarnwellHostUrl: 'http://127.0.0.1:9101', tarnwellToken: 't1', directory: '/srv/one', displayName: 'One' };
    const { rerender } = render(<RemoteWorkerDialog open editing={null} defaults={first} {...props} />);
    expect([value('服务器地址'), value('目录（可选）')]).toEqual(['http://127.0.0.1:9101', '/srv/one']);
    fireEvent.change(screen.getByLabelText('显示名称（可选）'), { target: { value: 'Mine' } });
    rerender(<RemoteWorkerDialog open editing={null} defaults={first} {...props} />);
    expect(value('显示名称（可选）')).toBe('Mine');
    rerender(<RemoteWorkerDialog open editing={null} defaults={{ ...first, tarnwellHostUrl: 'http://127.0.0.1:9102' }} {...props} />);
    expect([value('服务器地址'), value('显示名称（可选）')]).toEqual(['http://127.0.0.1:9102', 'One']);
    rerender(<RemoteWorkerDialog open={false} editing={null} defaults={null} {...props} />);
    rerender(<RemoteWorkerDialog open editing={null} defaults={null} {...props} />);
    expect([value('服务器地址'), value('访问令牌'), value('显示名称（可选）')]).toEqual(['', '', '']);
  });
});
