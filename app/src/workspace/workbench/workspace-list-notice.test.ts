import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { WorkspaceList } from '@/clients/native/types';

const m = vi.hoisted(() => ({ warning: vi.fn() }));
vi.mock('sonner', () => ({ toast: { warning: m.warning } }));

import { useWorkspaceListNotice, workspaceListNoticeText } from './workspace-list-notice';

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
});
