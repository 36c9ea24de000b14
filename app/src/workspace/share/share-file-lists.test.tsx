import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { TarnwellServerInfo } from '@/clients/native/types';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { WorkspaceSharePanel } from './workspace-share-panel';

const m = vi.hoisted(() => ({
  saved: [] as { name: string; type: string; text: string }[],
  artifacts: [] as unknown[],
  inbox: [] as unknown[],
  uploaded: [] as string[],
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn() }),
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/core/bridge/platform-context', () => ({ usePlatform: () => ({ openLink: vi.fn() }) }));
vi.mock('@/clients/native/commands', () => ({ nativeServerRestart: vi.fn() }));
vi.mock('./share-fields', async (original) => ({
  ...(await original<object>()),
  downloadBlob: ({ blob, filename }: { blob: Blob; filename: string }) => {
    const reader = new FileReader();
    reader.onload = () => m.saved.push({ name: filename, type: blob.type, text: String(reader.result) });
    reader.readAsText(blob);
    return Promise.resolve({ path: null });
  },
}));
vi.mock('@/clients/server/scope', () => ({
  resolveServerScope: async () => ({ baseUrl: 'http://127.0.0.1:8787', workspaceId: 'ws1', source: 'local' }),
  serverClientFor: () => ({
    listArtifacts: async () => ({ items: m.artifacts }),
    listInbox: async () => ({ items: m.inbox }),
    downloadArtifact: async (_w: string, id: string) =>
      id === 'gone.txt'
        ? Promise.reject(new Error('No such file'))
        : { data: new TextEncoder().encode(`bytes of ${id}`), contentType: id.endsWith('.md') ? 'text/markdown' : null, filename: id === 'report.md' ? 'Report final.md' : null },
    uploadInbox: async (_w: string, file: File) => {
      m.uploaded.push(file.name);
      m.inbox = [...m.inbox, { id: file.name, name: file.name, path: `.opencode/tarnwell/inbox/${file.name}`, size: file.size }];
      return { ok: true };
    },
  }),
}));
vi.mock('../workbench/workbench-context', () => ({
  useWorkbench: () => ({ isDesktop: true, workspaceBusy: false, engineInfo: { runtime: 'direct' }, importWorkspaceArchive: vi.fn(), exportWorkspaceArchive: vi.fn() }),
}));

const connection = { workspace: { id: 'a', name: 'proj', path: '/w/a', workspaceType: 'local' }, baseUrl: 'http://127.0.0.1:4096', directory: '/w/a', auth: null } as unknown as WorkspaceConnection;
const serverInfo = { running: true, remoteAccessEnabled: false, baseUrl: 'http://127.0.0.1:8787' } as TarnwellServerInfo;

function mount(mode?: 'share' | 'full') {
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <WorkspaceSharePanel connection={connection} serverInfo={serverInfo} mode={mode} />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  vi.clearAllMocks();
  m.saved.length = 0;
  m.uploaded.length = 0;
  m.artifacts = [
    { id: 'report.md', name: 'report.md', path: '.opencode/tarnwell/outbox/report.md', size: 2048, contentType: 'text/markdown', updatedAt: 1 },
    { id: 'data.bin', path: '.opencode/tarnwell/outbox/data.bin', size: 3 },
    { id: 'gone.txt', name: 'gone.txt', size: 1 },
  ];
  m.inbox = [];
});

describe('the share panel lists', () => {
  it('lists the artifacts and downloads one under the name the server gives, else its own', async () => {
    mount();
    const list = await screen.findByTestId('share-artifacts');
    await within(list).findByText('report.md');
    expect(list).toHaveTextContent('2.0 KB · text/markdown');
    expect(list).toHaveTextContent('3 B · application/octet-stream');
    fireEvent.click(within(list).getByRole('button', { name: '下载产物 report.md' }));
    await waitFor(() => expect(m.saved).toEqual([{ name: 'Report final.md', type: 'text/markdown', text: 'bytes of report.md' }]));
    expect(m.toast.success).toHaveBeenCalledWith('已下载 report.md。');
    fireEvent.click(within(list).getByRole('button', { name: '下载产物 data.bin' }));
    await waitFor(() => expect(m.saved.at(-1)).toEqual({ name: 'data.bin.bin', type: 'application/octet-stream', text: 'bytes of data.bin' }));
    fireEvent.click(within(list).getByRole('button', { name: '下载产物 gone.txt' }));
    await waitFor(() => expect(m.toast.error).toHaveBeenCalledWith('No such file'));
    expect(m.saved).toHaveLength(2);
  });

  it('shows the empty inbox, uploads files into it and lists them', async () => {
    mount();
    const inbox = await screen.findByTestId('share-inbox');
    await within(inbox).findByText('共享收件箱里还没有上传任何文件。');
    const files = [new File(['a'], 'a.zip'), new File(['bb'], 'b.txt')];
    fireEvent.change(within(inbox).getByLabelText('上传文件到收件箱'), { target: { files } });
    await within(inbox).findByRole('button', { name: '下载收件箱文件 b.txt' });
    expect(m.uploaded).toEqual(['a.zip', 'b.txt']);
    expect(m.toast.success).toHaveBeenCalledWith('已上传 2 个文件到收件箱。');
  });

  it('the share mode leaves out the archives and the lists', async () => {
    mount('share');
    expect(await screen.findByText('实时访问与发布')).toBeInTheDocument();
    expect(screen.queryByTestId('share-artifacts')).toBeNull();
    expect(screen.queryByRole('button', { name: '导出原生工作区归档' })).toBeNull();
  });
});
