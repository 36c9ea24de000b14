import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { WorkspaceList } from '@/clients/native/types';

const m = vi.hoisted(() => ({ warning: vi.fn() }));
vi.mock('sonner', () => ({ toast: { warning: m.warning } }));

import { diskFullNoticeText, useWorkspaceListNotice, workspaceListNoticeText } from './workspace-list-notice';

const path = '/home/u/.local/share/com.quorvex.corvina/tarnwell-workspaces.json';
const keptAt = '/home/u/.local/share/com.quorvex.corvina/tarnwell-workspaces.corrupt-20260101T000000Z.json';

describe('workspace list notice', () => {
  it('says where a corrupt list was kept, or why the list could not be used', () => {
    const cases = [
      [{ kind: 'setAside', path, keptAt, cause: `Failed to parse ${path}: x` }, [keptAt, '空列表']],
      [{ kind: 'corrupt', path, cause: `Failed to parse ${path}: x; Failed to move ${path} aside: Permission denied` }, ['Permission denied', path]],
      [{ kind: 'unreadable', path, cause: `Failed to read ${path}: Permission denied` }, ['无法读取工作区列表', 'Permission denied']],
    ] as const;
    for (const [notice, parts] of cases) {
      const text = workspaceListNoticeText(notice);
      for (const part of parts) expect(text).toContain(part);
    }
  });

  it('shows a notice once however often the list is read again, and nothing without one', () => {
    const notice = { kind: 'setAside', path, keptAt, cause: 'Failed to parse' };
    const { rerender } = renderHook(({ list }: { list: WorkspaceList | null }) => useWorkspaceListNotice(list), {
      initialProps: { list: null as WorkspaceList | null },
    });
    rerender({ list: { workspaces: [] } });
    expect(m.warning).not.toHaveBeenCalled();
    rerender({ list: { workspaces: [], notice } });
    rerender({ list: { workspaces: [], notice: { ...notice } } });
    expect(m.warning).toHaveBeenCalledTimes(1);
    expect(m.warning.mock.calls[0][0]).toContain(keptAt);
    expect(m.warning.mock.calls[0][1]).toMatchObject({ duration: Infinity });
  });

  it('says that the data folder disk is full, with the folder and the room left, once', () => {
    const data = '/home/u/.local/share/com.quorvex.corvina';
    const cases = [
      [{ path: data, availableBytes: 0 }, ['磁盘已满', data, '0 B', '无法保存']],
      [{ path: data, availableBytes: 12 * 1024 }, ['磁盘已满', data, '12 KB']],
      [{ path: data, availableBytes: 3.5 * 1024 * 1024 }, ['3.5 MB']],
    ] as const;
    for (const [notice, parts] of cases) {
      const text = diskFullNoticeText(notice);
      for (const part of parts) expect(text).toContain(part);
    }
    m.warning.mockClear();
    const diskFull = { path: '/data/other', availableBytes: 4096 };
    const { rerender } = renderHook(({ list }: { list: WorkspaceList }) => useWorkspaceListNotice(list), {
      initialProps: { list: { workspaces: [] } as WorkspaceList },
    });
    expect(m.warning).not.toHaveBeenCalled();
    rerender({ list: { workspaces: [], diskFull } });
    rerender({ list: { workspaces: [], diskFull: { ...diskFull } } });
    expect(m.warning).toHaveBeenCalledTimes(1);
    expect(m.warning.mock.calls[0][0]).toContain('磁盘已满：数据文件夹 /data/other');
    expect(m.warning.mock.calls[0][1]).toMatchObject({ duration: Infinity });
  });
});
