import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { TarnwellServerInfo, WorkspaceInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { installFakeFetch, type FakeCall } from '@/test/fake-fetch';
import { TooltipProvider } from '@/ui/tooltip';
import { WorkbenchContext } from '@/workspace/workbench/workbench-context';
import type { Workbench } from '@/workspace/workbench/workbench-types';
import { ownChangeRunning } from '@/workspace/reload/own-changes';
import { parseJsonc, removeJsoncMember, setJsoncMember } from '@/lib/jsonc';
import GeneralSettings from './general-settings';

const toast = vi.hoisted(() => Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn() }));
vi.mock('sonner', () => ({ toast }));

// The project's file on disk, as the core reads and writes it for this local workspace.
// `json`, when set, is an opencode.json beside it (OpenCode merges both).
const disk = vi.hoisted(() => ({ text: '{}', json: null as string | null }));
vi.mock('@/clients/native/opencode-config', () => ({
  nativeReadOpencodeConfig: vi.fn(async (scope: string, _dir: string, file?: string | null) => {
    if (scope === 'global') return { path: '/home/opencode.json', exists: false, content: null };
    const name = file ?? 'opencode.jsonc';
    const files = disk.json === null ? ['opencode.jsonc'] : ['opencode.json', 'opencode.jsonc'];
    return { path: `/w/a/${name}`, exists: true, content: name === 'opencode.json' ? disk.json : disk.text, files };
  }),
  nativeWriteOpencodeConfig: vi.fn(async (_scope: string, _dir: string, content: string, file?: string | null) => {
    if (file === 'opencode.json') disk.json = content;
    else disk.text = content;
    return { ok: true, status: 0, stdout: '', stderr: '' };
  }),
}));

const workspace = { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' } as WorkspaceInfo;
// No OpenCode address: the card reads the server's view only.
const connection: WorkspaceConnection = { workspace, baseUrl: '', directory: '/w/a', auth: null };
const serverInfo = { running: true, baseUrl: 'http://127.0.0.1:7001', clientToken: 'tok' } as TarnwellServerInfo;
const workbench = {
  isDesktop: true,
  selectedWorkspace: workspace,
  workspaceConfig: connection,
  serverInfo,
  workspaceConnectionStateById: {},
  workspaceBusyLabel: null,
  reloadBusy: false,
} as unknown as Workbench;

let stored: Record<string, unknown>;
let patches: FakeCall[];
// Whether each write came while the interface counted it as its own change.
let own: boolean[];

beforeEach(() => {
  disk.text = '{}';
  disk.json = null;
  patches = [];
  own = [];
  appActions.clearReloadRequired();
  stored = {
    model: 'fake/a',
    small_model: 'fake/s',
    compaction: { auto: true, prune: true, tail_turns: 4, reserved: 100 },
    permission: { bash: 'ask', external_directory: { 'D:/data/*': 'allow', '/tmp/x': 'deny' } },
  };
  installFakeFetch({
    'GET /workspaces': () => ({ body: { items: [{ id: 'ws_1', path: '/w/a' }] } }),
    'GET /workspace/ws_1/config': () => ({ body: { opencode: stored, effectiveOpencode: stored, tarnwell: {} } }),
    'PATCH /workspace/ws_1/config': (call) => {
      patches.push(call);
      own.push(ownChangeRunning());
      return { body: { opencode: stored } };
    },
    // The project's file is a hand-written opencode.jsonc.
    'GET /workspace/ws_1/opencode-config': () => ({ body: { scope: 'project', path: '/w/a/opencode.jsonc', exists: true, content: '{}' } }),
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  toast.success.mockReset();
  toast.error.mockReset();
  toast.info.mockReset();
});

function renderGeneral(value: Workbench = workbench, client = new QueryClient({ defaultOptions: { queries: { retry: false } } })) {
  return render(
    <QueryClientProvider client={client}>
      <WorkbenchContext.Provider value={value}>
        <TooltipProvider>
          <GeneralSettings />
        </TooltipProvider>
      </WorkbenchContext.Provider>
    </QueryClientProvider>,
  );
}

describe('the authorised folders', () => {
  it('removing D:/data sends the rebuilt permission object and says what was preserved', async () => {
    renderGeneral();
    fireEvent.click(await screen.findByRole('button', { name: '移除 D:/data' }));
    await waitFor(() => expect(patches).toHaveLength(1));
    expect(patches[0]!.body).toEqual({ opencode: { permission: { bash: 'ask', external_directory: { '/tmp/x': 'deny' } } } });
    expect(await screen.findByText('授权文件夹已更新。已保留 1 条非文件夹的权限设置。')).toBeTruthy();
    // One notice, naming the file the save wrote; the watcher's report of it is the save's own.
    await waitFor(() => expect(appStore.state.reload).toMatchObject({ pending: true, reasons: ['config'], trigger: { type: 'config', name: 'opencode.jsonc' } }));
    expect(own).toEqual([true]);
  });

  it('adding the workspace’s own folder writes nothing', async () => {
    renderGeneral();
    const input = await screen.findByRole('textbox', { name: '输入目录或直接选择' });
    await waitFor(() => expect((input as HTMLInputElement).disabled).toBe(false));
    fireEvent.change(input, { target: { value: '/w/a/' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(await screen.findByText('Workspace 根目录已可用。')).toBeTruthy();
    expect(patches).toHaveLength(0);
  });
});

describe('the model form', () => {
  it('only the cleared fields are sent, as removals, and the save is reported', async () => {
    renderGeneral();
    const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
    await waitFor(() => expect(model.value).toBe('fake/a'));
    fireEvent.change(model, { target: { value: '' } });
    fireEvent.change(screen.getByLabelText('保留最近轮次'), { target: { value: '' } });
    expect(await screen.findByText('有未保存更改。')).toBeTruthy();
    const save = screen.getByRole('button', { name: '保存配置' }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(patches).toHaveLength(1));
    // Fields the user left alone stay out of the patch, so the file keeps them as written.
    expect(patches[0]!.body).toEqual({ opencode: { model: null, compaction: { tail_turns: null } } });
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('工作区配置已更新。'));
    await waitFor(() => expect(appStore.state.reload.trigger).toEqual({ type: 'config', name: 'opencode.jsonc', action: 'updated' }));
    expect(own).toEqual([true]);
  });

  it('a change that leaves the stored file as it is writes nothing and asks for no reload', async () => {
    renderGeneral();
    const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
    await waitFor(() => expect(model.value).toBe('fake/a'));
    // A blank typed after the name: the form differs, what would be stored does not.
    fireEvent.change(model, { target: { value: 'fake/a ' } });
    const save = screen.getByRole('button', { name: '保存配置' }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(toast.info).toHaveBeenCalledWith('配置没有更改，无需保存。'));
    expect(patches).toEqual([]);
    expect(toast.success).not.toHaveBeenCalled();
    expect(appStore.state.reload.pending).toBe(false);
  });

  // A hand-written file (BOM, CRLF, tabs, comments): the server removes a
  // member with its lines and appends a new one at the end.
  it('the model cleared by one save and typed back in the next goes back where it stood, with its comments', async () => {
    const handWritten = '\ufeff{\r\n\t// the model\r\n\t"model": "fake/a", // chosen by hand\r\n\t"share": "manual",\r\n\t"x-team": { "owner": "me" }\r\n}\r\n';
    disk.text = handWritten;
    installFakeFetch({
      'GET /workspaces': () => ({ body: { items: [{ id: 'ws_1', path: '/w/a' }] } }),
      'GET /workspace/ws_1/config': () => ({ body: { opencode: parseJsonc(disk.text), effectiveOpencode: parseJsonc(disk.text), tarnwell: {} } }),
      'PATCH /workspace/ws_1/config': (call) => {
        patches.push(call);
        const patch = (call.body as { opencode: Record<string, unknown> }).opencode;
        for (const [key, value] of Object.entries(patch)) disk.text = value === null ? removeJsoncMember(disk.text, [key]) : setJsoncMember(disk.text, key, value);
        return { body: { opencode: parseJsonc(disk.text) } };
      },
      'GET /workspace/ws_1/opencode-config': () => ({ body: { scope: 'project', path: '/w/a/opencode.jsonc', exists: true, content: disk.text } }),
    });
    renderGeneral();
    const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
    await waitFor(() => expect(model.value).toBe('fake/a'));
    const save = screen.getByRole('button', { name: '保存配置' }) as HTMLButtonElement;
    fireEvent.change(model, { target: { value: '' } });
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(toast.success).toHaveBeenCalledTimes(1));
    expect(disk.text).toBe(removeJsoncMember(handWritten, ['model']));
    await waitFor(() => expect(model.value).toBe(''));
    fireEvent.change(model, { target: { value: 'fake/a' } });
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(toast.success).toHaveBeenCalledTimes(2));
    expect(disk.text).toBe(handWritten);
  });

  // Another program writes the file while the form holds an unsaved change:
  // what was typed stays, the other program's change to a field the user left
  // alone shows and is not reverted by the save, and where both changed the
  // same field the user is told and chooses.
  describe('when another program changes the file under an unsaved change', () => {
    const typeAndChangeOnDisk = async () => {
      const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
      renderGeneral(workbench, client);
      const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
      await waitFor(() => expect(model.value).toBe('fake/a'));
      fireEvent.change(model, { target: { value: 'fake/mine' } });
      fireEvent.change(screen.getByLabelText('保留最近轮次'), { target: { value: '7' } });
      stored = { ...stored, model: 'fake/theirs', small_model: 'fake/s2' };
      await client.invalidateQueries();
      await waitFor(() => expect((screen.getByLabelText('小模型') as HTMLInputElement).value).toBe('fake/s2'));
      return model;
    };

    it('keeps what was typed, names the field both changed, and overwrites only on the choice', async () => {
      const model = await typeAndChangeOnDisk();
      expect(model.value).toBe('fake/mine');
      expect((screen.getByLabelText('保留最近轮次') as HTMLInputElement).value).toBe('7');
      expect((await screen.findByTestId('model-settings-conflict')).textContent).toContain('你未保存的更改仍在表单中（主模型）');
      expect(patches).toEqual([]);
      fireEvent.click(screen.getByRole('button', { name: '用我的更改覆盖文件' }));
      await waitFor(() => expect(patches).toHaveLength(1));
      // The other program's small model is not written back over.
      expect(patches[0]!.body).toEqual({ opencode: { model: 'fake/mine', compaction: { tail_turns: 7 } } });
    });

    // With automatic reload off nothing reads the file again before the save.
    it('a save compares with the file as it is then, unread until the press', async () => {
      renderGeneral();
      const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
      await waitFor(() => expect(model.value).toBe('fake/a'));
      fireEvent.change(model, { target: { value: 'fake/mine' } });
      stored = { ...stored, model: 'fake/theirs', small_model: 'fake/s2' };
      const save = screen.getByRole('button', { name: '保存配置' }) as HTMLButtonElement;
      await waitFor(() => expect(save.disabled).toBe(false));
      fireEvent.click(save);
      expect((await screen.findByTestId('model-settings-conflict')).textContent).toContain('（主模型）');
      expect(patches).toEqual([]);
      expect(model.value).toBe('fake/mine');
      await waitFor(() => expect((screen.getByLabelText('小模型') as HTMLInputElement).value).toBe('fake/s2'));
      fireEvent.click(screen.getByRole('button', { name: '用我的更改覆盖文件' }));
      await waitFor(() => expect(patches).toHaveLength(1));
      expect(patches[0]!.body).toEqual({ opencode: { model: 'fake/mine' } });
    });

    it('loads the file as it is now when the user gives up the change', async () => {
      const model = await typeAndChangeOnDisk();
      fireEvent.click(await screen.findByRole('button', { name: '放弃我的更改，载入文件当前内容' }));
      await waitFor(() => expect(model.value).toBe('fake/theirs'));
      expect((screen.getByLabelText('保留最近轮次') as HTMLInputElement).value).toBe('4');
      expect(screen.queryByTestId('model-settings-conflict')).toBeNull();
      expect(await screen.findByText('当前已是最新配置。')).toBeTruthy();
      expect(patches).toEqual([]);
    });
  });

  it('1.5 in a number field shows the message and keeps saving off', async () => {
    renderGeneral();
    const turns = (await screen.findByLabelText('保留最近轮次')) as HTMLInputElement;
    await waitFor(() => expect(turns.value).toBe('4'));
    fireEvent.change(turns, { target: { value: '1.5' } });
    expect(await screen.findByText('请输入非负整数')).toBeTruthy();
    expect((screen.getByRole('button', { name: '保存配置' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

// The workspace's Tarnwell server is down: the form reads and writes the
// project's files through the core, both of them as OpenCode merges them.
describe('the model form without the workspace server', () => {
  const json = '\ufeff{\r\n  // team defaults\r\n  "small_model": "fake/s",\r\n  "compaction": { "tail_turns": 4 },\r\n}\r\n';
  const jsonc = '{\n  // seeded\n  "model": "fake/a", // mine\n  "share": "manual"\n}\n';
  beforeEach(() => {
    disk.json = json;
    disk.text = jsonc;
    window.__CORVINA__ = { invoke: vi.fn() } as unknown as typeof window.__CORVINA__;
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('fetch failed'))));
  });
  afterEach(() => {
    delete window.__CORVINA__;
  });

  it('shows the members of both files with their file, and saves each in the file it lives in', async () => {
    renderGeneral();
    const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
    await waitFor(() => expect(model.value).toBe('fake/a'));
    expect((screen.getByLabelText('小模型') as HTMLInputElement).value).toBe('fake/s');
    expect(screen.getByTestId('model-settings-smallModel-file').textContent).toBe('opencode.json');
    expect(screen.getByTestId('model-settings-model-file').textContent).toBe('opencode.jsonc');
    fireEvent.change(screen.getByLabelText('小模型'), { target: { value: 'fake/t' } });
    fireEvent.change(screen.getByLabelText('保留最近轮次'), { target: { value: '6' } });
    fireEvent.change(model, { target: { value: 'fake/b' } });
    const save = screen.getByRole('button', { name: '保存配置' }) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(toast.success).toHaveBeenCalledWith('工作区配置已更新。'));
    expect(disk.json).toBe(json.replace('fake/s', 'fake/t').replace('"tail_turns": 4', '"tail_turns": 6'));
    expect(disk.text).toBe(jsonc.replace('fake/a', 'fake/b'));
    expect(patches).toEqual([]);
  });
});

describe('while the engine reloads', () => {
  it('both cards hold placeholder rows until the configuration arrives, then show it', async () => {
    let answer!: () => void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    installFakeFetch({
      'GET /workspaces': () => ({ body: { items: [{ id: 'ws_1', path: '/w/a' }] } }),
      'GET /workspace/ws_1/config': async () => {
        await held;
        return { body: { opencode: stored, effectiveOpencode: stored, tarnwell: {} } };
      },
    });
    renderGeneral({ ...workbench, reloadBusy: true } as Workbench);
    expect(await screen.findByRole('status', { name: '正在加载权限...' })).toBeTruthy();
    expect(screen.getByRole('status', { name: '正在加载模型配置...' })).toBeTruthy();
    expect(screen.queryByLabelText('主模型')).toBeNull();
    answer();
    const model = (await screen.findByLabelText('主模型')) as HTMLInputElement;
    await waitFor(() => expect(model.value).toBe('fake/a'));
    expect(screen.queryByRole('status', { name: '正在加载模型配置...' })).toBeNull();
    expect(await screen.findByText('D:/data')).toBeTruthy();
    expect(screen.queryByRole('status', { name: '正在加载权限...' })).toBeNull();
  });
});
