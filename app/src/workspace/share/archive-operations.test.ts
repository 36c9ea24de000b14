import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { appActions } from '@/core/store/app-actions';
import type { WorkbenchEnv } from '../workbench/workbench-env';
import { createArchiveOperations } from './archive-operations';

const m = vi.hoisted(() => ({
  calls: [] as string[],
  refuse: null as string | null,
  notCarried: [] as string[],
  localPaths: [] as string[],
  redacted: [] as string[],
  pendingTrust: null as string[] | null,
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }),
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/clients/native/dialogs', () => ({
  pickSavePath: async (o: { defaultPath: string; filters: unknown }) => (m.calls.push(`save ${o.defaultPath} ${JSON.stringify(o.filters)}`), '/out/x.tarnwell-workspace'),
  pickFile: async () => '/in/a.tarnwell-workspace',
  pickDirectory: async () => '/w/new',
}));
// What waits for trust is the core's finding, in the imported workspace's record.
const imported = () => ({ id: 'n', name: 'new', path: '/w/new', workspaceType: 'local', pendingTrust: m.pendingTrust }) as WorkspaceInfo;
vi.mock('@/clients/native/commands', () => ({
  nativeWorkspaceExportConfig: async (id: string, path: string, sensitive?: string) => {
    m.calls.push(`export ${id} ${path} ${sensitive}`);
    if (m.refuse) throw new Error(m.refuse);
    return { outputPath: path, included: 3, excluded: [], notCarried: m.notCarried, localPaths: m.localPaths, redacted: m.redacted };
  },
  nativeWorkspaceImportConfig: async (archive: string, folder: string) => (m.calls.push(`import ${archive} ${folder}`), { selectedId: 'n', workspaces: [{ id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' }, imported()] }),
  nativeWorkspaceSetSelected: async (id: string) => (m.calls.push(`select ${id}`), { selectedId: id, workspaces: [] }),
}));

const list: WorkspaceList = {
  selectedId: 'a',
  workspaces: [
    { id: 'a', name: 'a', displayName: 'My Project (beta)!', path: '/w/a', workspaceType: 'local' },
    { id: 'r', name: 'r', workspaceType: 'remote', remoteType: 'opencode', baseUrl: 'http://o' },
  ] as WorkspaceInfo[],
};

function setup() {
  const env = {
    isDesktop: true,
    queryClient: new QueryClient(),
    navigate: (route: { to: string }) => void m.calls.push(`navigate ${route.to}`),
    list: () => list,
    setBusy: (label: string | null) => void m.calls.push(`busy ${label}`),
  } as unknown as WorkbenchEnv;
  const consent = vi.fn(async () => false);
  const trust = vi.fn(async (id: string) => (m.calls.push(`trust and start ${id}`), true));
  return { ops: createArchiveOperations(env, trust, consent), consent };
}

beforeEach(() => {
  appActions.setSelectedWorkspaceId('a');
  m.calls.length = 0;
  m.refuse = null;
  m.notCarried = [];
  m.localPaths = [];
  m.redacted = [];
  m.pendingTrust = null;
  vi.clearAllMocks();
});

describe('archive operations', () => {
  it('exports a local workspace under its cleaned name and refuses a remote one', async () => {
    const { ops } = setup();
    await ops.exportWorkspaceArchive('a');
    expect(m.calls).toEqual([
      'save My-Project-beta.tarnwell-workspace [{"name":"Corvina 工作区归档","extensions":["tarnwell-workspace","zip"]}]',
      'busy Exporting workspace archive',
      'export a /out/x.tarnwell-workspace undefined',
      'busy null',
    ]);
    expect(m.toast.success).toHaveBeenCalledWith('已导出 3 个文件。', expect.objectContaining({ description: '已保存到 /out/x.tarnwell-workspace', action: expect.objectContaining({ label: '在文件夹中显示' }) }));
    await ops.exportWorkspaceArchive('r');
    expect(m.toast.error).toHaveBeenCalledWith('只有本地工作区可以导出归档。');
  });

  it('says which local plugins the archive left out', async () => {
    const { ops } = setup();
    await ops.exportWorkspaceArchive('a', 'exclude');
    expect(m.toast.warning).not.toHaveBeenCalled();
    m.notCarried = ['file:///home/me/p.js', '/srv/q.js'];
    await ops.exportWorkspaceArchive('a', 'exclude');
    expect(m.toast.warning).toHaveBeenCalledWith('以下插件是本机文件，不在工作区归档中，没有放入：file:///home/me/p.js、/srv/q.js');
    // Other paths of this machine the configuration named are said too.
    m.notCarried = [];
    m.localPaths = ['opencode.instructions.1 /home/me/rules.md'];
    m.toast.warning.mockClear();
    await ops.exportWorkspaceArchive('a', 'exclude');
    expect(m.toast.warning).toHaveBeenCalledWith('以下本机路径没有放入归档，已替换为 [LOCAL-PATH]：opencode.instructions.1 /home/me/rules.md');
    // So are the secret values replaced, by where they stood.
    m.localPaths = [];
    m.redacted = ['opencode.mcp.db.environment.PGPASSWORD', 'opencode.lsp.sql.env.PGPASSWORD'];
    m.toast.warning.mockClear();
    await ops.exportWorkspaceArchive('a', 'exclude');
    expect(m.toast.warning).toHaveBeenCalledWith('以下可能是密钥的配置值没有放入归档，已替换为 [REDACTED]：opencode.mcp.db.environment.PGPASSWORD、opencode.lsp.sql.env.PGPASSWORD');
  });

  it('passes the sensitive choice on, and leaves a refusal for want of it to the caller that asks', async () => {
    const { ops } = setup();
    await ops.exportWorkspaceArchive('a', 'exclude');
    expect(m.calls).toContain('export a /out/x.tarnwell-workspace exclude');
    m.refuse = 'This workspace holds sensitive configuration; choose to include or exclude it: opencode.provider.p.options.apiKey';
    await expect(ops.exportWorkspaceArchive('a')).rejects.toThrow(m.refuse);
    expect(m.toast.error).not.toHaveBeenCalled();
    m.refuse = 'Failed to create /out: Permission denied';
    await expect(ops.exportWorkspaceArchive('a', 'include')).rejects.toThrow(m.refuse);
    expect(m.toast.error).toHaveBeenCalledWith('Failed to create /out: Permission denied');
  });

  it('imports an archive and starts the new workspace', async () => {
    const { ops, consent } = setup();
    await ops.importWorkspaceArchive();
    expect(m.calls).toEqual(['busy Importing workspace archive', 'import /in/a.tarnwell-workspace /w/new', 'trust and start n', 'busy null']);
    expect(consent).not.toHaveBeenCalled();
  });

  it('trusts and starts an imported workspace that runs commands only when the user agrees', async () => {
    m.pendingTrust = ['MCP fs: npx fs', 'Tool file .opencode/tool/t.ts'];
    const { ops, consent } = setup();
    consent.mockResolvedValueOnce(true);
    await ops.importWorkspaceArchive();
    expect(consent).toHaveBeenCalledWith('导入的工作区包含会运行或发送内容的配置', ['MCP fs: npx fs', 'Tool file .opencode/tool/t.ts']);
    expect(m.calls).toContain('trust and start n');
  });

  it('asks before starting an imported workspace whose configuration runs commands, and starts nothing when refused', async () => {
    m.pendingTrust = ['MCP fs: npx fs', 'Plugin p@1'];
    const { ops, consent } = setup();
    await ops.importWorkspaceArchive();
    expect(consent).toHaveBeenCalledWith('导入的工作区包含会运行或发送内容的配置', ['MCP fs: npx fs', 'Plugin p@1']);
    expect(m.calls).not.toContain('trust and start n');
    // The selection goes back to where the user was.
    expect(m.calls).toContain('select a');
    expect(m.toast.info).toHaveBeenCalledWith('工作区已导入，引擎未启动。');
  });
});
