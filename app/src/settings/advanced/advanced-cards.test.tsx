import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { RawConfigEditor } from './raw-config-editor';
import { WorkspaceReloadCard } from './workspace-reload-card';

const toast = vi.hoisted(() => Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() }));
vi.mock('sonner', () => ({ toast }));

const native = vi.hoisted(() => ({ content: null as string | null, written: [] as string[] }));
vi.mock('@/clients/native/opencode-config', () => ({
  nativeReadOpencodeConfig: async (_scope: string, dir: string) => ({ path: `${dir}/opencode.jsonc`, exists: native.content !== null, content: native.content }),
  nativeWriteOpencodeConfig: async (_scope: string, _dir: string, content: string) => {
    native.written.push(content);
    native.content = content;
    return { ok: true, status: 0, stdout: '', stderr: '' };
  },
}));

const workspace = { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' } as WorkspaceInfo;
const connection: WorkspaceConnection = { workspace, baseUrl: 'http://oc', directory: '/w/a', auth: null };

function renderIn(element: React.ReactNode, extra: Partial<Workbench> = {}) {
  const workbench = {
    isDesktop: true,
    selectedWorkspace: workspace,
    workspaceConfig: connection,
    serverInfo: null,
    canReloadWorkspaceEngine: true,
    reloadBusy: false,
    workspaceAutoReloadAvailable: true,
    workspaceAutoReloadLoaded: true,
    workspaceAutoReloadEnabled: true,
    workspaceAutoReloadResumeEnabled: false,
    workspaceAutoReloadError: null,
    rereadWorkspaceAutoReload: vi.fn(),
    ...extra,
  } as unknown as Workbench;
  render(
    <QueryClientProvider client={new QueryClient()}>
      <WorkbenchContext.Provider value={workbench}>{element}</WorkbenchContext.Provider>
    </QueryClientProvider>,
  );
  return workbench;
}

beforeEach(() => {
  native.written.length = 0;
  toast.error.mockClear();
});

describe('the raw configuration editor', () => {
  it('is labelled with the file it edits and writes one changed word back into a CRLF file, every other byte kept', async () => {
    const lines = ['{', '  // my settings', ...Array.from({ length: 38 }, (_, i) => `  "k${i}": ${i},`), '  "model": "fake/big"', '}'];
    const file = `${lines.join('\r\n')}\r\n`;
    native.content = file;
    renderIn(<RawConfigEditor />);
    const editor = (await screen.findByLabelText('opencode.jsonc')) as HTMLTextAreaElement;
    await waitFor(() => expect(editor.value).toContain('fake/big'));
    expect(screen.getByTestId('raw-config-name').textContent).toBe('opencode.jsonc');
    // What the text box hands back: every line ending in LF.
    fireEvent.change(editor, { target: { value: editor.value.replace(/\r\n/g, '\n').replace('fake/big', 'fake/small') } });
    fireEvent.click(screen.getByRole('button', { name: '保存原始配置' }));
    await waitFor(() => expect(native.written).toHaveLength(1));
    expect(native.written[0]).toBe(file.replace('fake/big', 'fake/small'));
  });
});

describe('the automatic reload switch', () => {
  it('shows a workspace file it could not read as unreadable, not as switched on, and offers no switch', () => {
    renderIn(<WorkspaceReloadCard />, { workspaceAutoReloadError: 'Failed to parse /w/a/.opencode/tarnwell.json: parse error at line 2, column 3' });
    const row = screen.getByTestId('auto-reload-row');
    expect(row.textContent).not.toContain('已开启');
    expect(row.textContent).toContain('无法读取');
    expect(row.textContent).toContain('parse error at line 2, column 3');
    expect((screen.getByRole('button', { name: '关闭' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText('恢复已关闭')).toBeNull();
  });

  it('shows the switch as read once the file is read, and reads the file again when it opens', () => {
    const workbench = renderIn(<WorkspaceReloadCard />);
    expect(workbench.rereadWorkspaceAutoReload).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('auto-reload-row').textContent).toContain('已开启');
    expect((screen.getByRole('button', { name: '关闭' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
