import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import type { WorkbenchEnv } from '../workbench/workbench-env';
import { createArchiveOperations } from './archive-operations';

const m = vi.hoisted(() => ({
  calls: [] as string[],
  config: null as string | null,
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), dismiss: vi.fn() }),
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/clients/native/dialogs', () => ({
  pickSavePath: async (o: { defaultPath: string; filters: unknown }) => (m.calls.push(`save ${o.defaultPath} ${JSON.stringify(o.filters)}`), '/out/x.tarnwell-workspace'),
  pickFile: async () => '/in/a.tarnwell-workspace',
  pickDirectory: async () => '/w/new',
}));
vi.mock('@/clients/native/opencode-config', () => ({
  nativeReadOpencodeConfig: async () => ({ path: '/w/new/opencode.json', exists: m.config !== null, content: m.config }),
}));
const imported = { id: 'n', name: 'new', path: '/w/new', workspaceType: 'local' } as WorkspaceInfo;
vi.mock('@/clients/native/commands', () => ({
  nativeWorkspaceExportConfig: async (id: string, path: string) => (m.calls.push(`export ${id} ${path}`), { outputPath: path, included: 3, excluded: [] }),
  nativeWorkspaceImportConfig: async (archive: string, folder: string) => (m.calls.push(`import ${archive} ${folder}`), { selectedId: 'n', workspaces: [imported] }),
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
  const load = vi.fn(async (w: WorkspaceInfo) => void m.calls.push(`load ${w.id}`));
  return { ops: createArchiveOperations(env, load, consent), consent };
}

beforeEach(() => {
  m.calls.length = 0;
  m.config = null;
  vi.clearAllMocks();
});

describe('archive operations', () => {
  it('exports a local workspace under its cleaned name and refuses a remote one', async () => {
    const { ops } = setup();
    await ops.exportWorkspaceArchive('a');
    expect(m.calls).toEqual([
      'save My-Project-beta.tarnwell-workspace [{"name":"Corvina Worker","extensions":["tarnwell-workspace","zip"]}]',
      'busy Exporting workspace archive',
      'export a /out/x.tarnwell-workspace',
      'busy null',
    ]);
    expect(m.toast.success).toHaveBeenCalledWith('Exported 3 files to /out/x.tarnwell-workspace.');
    await ops.exportWorkspaceArchive('r');
    expect(m.toast.error).toHaveBeenCalledWith('Workspace archive export is only available for local workspaces.');
  });

  it('imports an archive and starts the new workspace', async () => {
    const { ops, consent } = setup();
    await ops.importWorkspaceArchive();
    expect(m.calls).toEqual(['busy Importing workspace archive', 'import /in/a.tarnwell-workspace /w/new', 'load n', 'navigate /session', 'busy null']);
    expect(consent).not.toHaveBeenCalled();
  });

  it('asks before starting an imported workspace whose configuration runs commands, and starts nothing when refused', async () => {
    m.config = '{ // imported\n "mcp": { "fs": { "type": "local", "command": ["npx", "fs"] } }, "plugin": ["p@1"] }';
    const { ops, consent } = setup();
    await ops.importWorkspaceArchive();
    expect(consent).toHaveBeenCalledWith('导入的工作区包含会运行的命令', ['MCP fs: npx fs', 'Plugin p@1']);
    expect(m.calls).not.toContain('load n');
    expect(m.toast.info).toHaveBeenCalledWith('工作区已导入，engine 未启动。');
  });
});
