import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { RawConfigEditor } from './raw-config-editor';

const m = vi.hoisted(() => ({
  file: '',
  writes: [] as { content: string; own: boolean }[],
  toast: { success: vi.fn(), error: vi.fn(), info: vi.fn() },
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/clients/native/opencode-config', async () => {
  const { ownChangeRunning } = await import('@/workspace/reload/own-changes');
  return {
    nativeReadOpencodeConfig: vi.fn(async () => ({ path: '/w/a/opencode.jsonc', exists: true, content: m.file })),
    nativeWriteOpencodeConfig: vi.fn(async (_scope: string, _dir: string, content: string) => {
      m.writes.push({ content, own: ownChangeRunning() });
      m.file = content;
      return { ok: true, status: 0, stdout: '', stderr: '' };
    }),
  };
});

const workspace = { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' } as WorkspaceInfo;
const connection: WorkspaceConnection = { workspace, baseUrl: '', directory: '/w/a', auth: null };
const workbench = { isDesktop: true, workspaceConfig: connection, serverInfo: null } as unknown as Workbench;
// A hand-written file: comments and a key of the user's own.
const handWritten = '{\n  // mine\n  "model": "fake/a",\n  "x-team": { "owner": "me" }\n}\n';

beforeEach(() => {
  m.file = handWritten;
  m.writes.length = 0;
  for (const fn of Object.values(m.toast)) fn.mockClear();
  appActions.clearReloadRequired();
});
afterEach(() => appActions.clearReloadRequired());

function renderEditor() {
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <WorkbenchContext.Provider value={workbench}>
        <RawConfigEditor />
      </WorkbenchContext.Provider>
    </QueryClientProvider>,
  );
  return screen.getByTestId('raw-config-text') as HTMLTextAreaElement;
}

const saveButton = () => screen.getByRole('button', { name: '保存原始配置' }) as HTMLButtonElement;

describe('the raw configuration editor', () => {
  it('saved untouched writes nothing, asks for no reload and says so', async () => {
    renderEditor();
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    fireEvent.click(saveButton());
    await waitFor(() => expect(m.toast.info).toHaveBeenCalledWith('原始配置没有更改，无需保存。'));
    expect(m.writes).toEqual([]);
    expect(m.toast.success).not.toHaveBeenCalled();
    expect(appStore.state.reload.pending).toBe(false);
  });

  it('a change is written as the interface own change and its one notice names opencode.jsonc', async () => {
    const field = renderEditor();
    await waitFor(() => expect(saveButton().disabled).toBe(false));
    const edited = handWritten.replace('fake/a', 'fake/b');
    fireEvent.change(field, { target: { value: edited } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(m.toast.success).toHaveBeenCalledWith('原始配置已更新。'));
    expect(m.writes).toEqual([{ content: edited, own: true }]);
    expect(appStore.state.reload).toMatchObject({ pending: true, reasons: ['config'], trigger: { type: 'config', name: 'opencode.jsonc', action: 'updated' } });
  });
});
