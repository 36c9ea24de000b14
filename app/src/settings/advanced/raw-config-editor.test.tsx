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

let queries: QueryClient;
function renderEditor() {
  queries = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={queries}>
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

  // Two writers: the editor holds a typed change while another program
  // changes the file (a BOM, CRLF and a comment, as a user keeps it). Whether
  // the editor hears of the change (automatic reload reads the file again) or
  // not, nothing is written until the user chooses, and each choice loses
  // nothing the user did not give up.
  describe('when the file changed since the editor opened', () => {
    const mine = '\ufeff{\r\n  // mine\r\n  "model": "fake/a",\r\n  "share": "manual"\r\n}\r\n';
    const theirs = mine.replace('"share": "manual"', '"share": "manual",\r\n  "theme": "dark"');
    const typed = mine.replace(/\r\n/g, '\n').replace('\ufeff', '').replace('fake/a', 'fake/b');
    const conflict = () => screen.findByTestId('raw-config-conflict');
    it.each([
      ['heard of, then overwritten', true, '用我的更改覆盖文件', mine.replace('fake/a', 'fake/b'), typed],
      ['not heard of, then overwritten', false, '用我的更改覆盖文件', mine.replace('fake/a', 'fake/b'), typed],
      ['heard of, their file loaded', true, '放弃我的更改，载入文件当前内容', theirs, shown(theirs)],
      ['not heard of, their file loaded', false, '放弃我的更改，载入文件当前内容', theirs, shown(theirs)],
      ['not heard of, editing goes on', false, '继续编辑，稍后再保存', theirs, typed],
    ])('%s', async (_, heard, choice, fileAfter, editorAfter) => {
      m.file = mine;
      const field = renderEditor();
      await waitFor(() => expect(saveButton().disabled).toBe(false));
      fireEvent.change(field, { target: { value: typed } });
      m.file = theirs;
      if (heard) {
        await queries.invalidateQueries();
        await conflict();
        expect(shown(field.value)).toBe(typed);
      }
      fireEvent.click(saveButton());
      const notice = await conflict();
      await waitFor(() => expect(notice.textContent).toContain('opencode.jsonc 在编辑器打开后已被其他程序更改，没有保存。'));
      expect(m.writes).toEqual([]);
      expect(m.file).toBe(theirs);
      expect(shown(field.value)).toBe(typed);
      fireEvent.click(screen.getByRole('button', { name: choice }));
      await waitFor(() => expect(screen.queryByTestId('raw-config-conflict')).toBeNull());
      await waitFor(() => expect(shown(field.value)).toBe(editorAfter));
      if (choice === '用我的更改覆盖文件') {
        await waitFor(() => expect(m.toast.success).toHaveBeenCalledWith('原始配置已更新。'));
        expect(m.writes).toEqual([{ content: mine.replace('fake/a', 'fake/b'), own: true }]);
      } else expect(m.writes).toEqual([]);
      expect(m.file).toBe(fileAfter);
      expect(m.toast.info).not.toHaveBeenCalled();
    });

    it('an untouched editor saved after the file changed unheard writes nothing and shows the file as it is now', async () => {
      m.file = mine;
      const field = renderEditor();
      await waitFor(() => expect(saveButton().disabled).toBe(false));
      m.file = theirs;
      fireEvent.click(saveButton());
      await waitFor(() => expect(m.toast.info).toHaveBeenCalledWith('原始配置没有更改，无需保存。'));
      await waitFor(() => expect(shown(field.value)).toBe(shown(theirs)));
      expect(screen.queryByTestId('raw-config-conflict')).toBeNull();
      expect(m.writes).toEqual([]);
      expect(m.file).toBe(theirs);
    });

    // A person may click the very moment the button is enabled, before the
    // page has finished the work that follows that paint (under load React
    // runs it in a later task: the clock below makes it always do so).
    it('a save clicked the moment the button is enabled compares with the file the editor opened', async () => {
      m.file = mine;
      const act = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
      let now = performance.now();
      const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 10));
      try {
        const field = renderEditor();
        let clicked = false;
        const watch = new MutationObserver(() => {
          if (clicked || saveButton().disabled) return;
          clicked = true;
          m.file = theirs;
          saveButton().click();
        });
        watch.observe(saveButton(), { attributes: true });
        await waitFor(() => expect(m.toast.info).toHaveBeenCalledWith('原始配置没有更改，无需保存。'));
        watch.disconnect();
        await waitFor(() => expect(shown(field.value)).toBe(shown(theirs)));
        expect(m.writes).toEqual([]);
        expect(m.file).toBe(theirs);
      } finally {
        clock.mockRestore();
        (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = act;
      }
    });

    it('an untouched editor opens the file as it is now, and a save of what is on disk writes nothing', async () => {
      m.file = mine;
      const field = renderEditor();
      await waitFor(() => expect(saveButton().disabled).toBe(false));
      m.file = theirs;
      await queries.invalidateQueries();
      await waitFor(() => expect(shown(field.value)).toBe(shown(theirs)));
      expect(screen.queryByTestId('raw-config-conflict')).toBeNull();
      fireEvent.click(saveButton());
      await waitFor(() => expect(m.toast.info).toHaveBeenCalledWith('原始配置没有更改，无需保存。'));
      expect(m.writes).toEqual([]);
    });
  });
});

// What the text box shows of a text: LF line endings, no byte-order mark.
function shown(text: string) {
  return text.replace('\ufeff', '').replace(/\r\n/g, '\n');
}
