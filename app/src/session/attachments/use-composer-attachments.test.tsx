import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { useComposerAttachments } from './use-composer-attachments';

const m = vi.hoisted(() => ({ uploads: [] as string[], fail: false }));
vi.mock('@/clients/server/scope', () => ({
  resolveServerScope: async () => ({ baseUrl: 'http://127.0.0.1:1', workspaceId: 'ws', source: 'local' }),
}));
vi.mock('@/clients/server/scope-actions', () => ({
  scopeUploadInbox: async (_scope: unknown, file: File) => {
    if (m.fail) throw new Error('Shared folder upload failed');
    m.uploads.push(file.name);
    return { ok: true, path: `.opencode/tarnwell/inbox/${file.name}`, bytes: file.size };
  },
}));

const connection = { workspace: { id: 'a', workspaceType: 'local', path: '/w/a' }, baseUrl: 'http://127.0.0.1:2', directory: '/w/a', auth: null } as unknown as WorkspaceConnection;
const file = (name: string, type: string, size = 10) => new File([new Uint8Array(size)], name, { type, lastModified: 1 });

let created = 0;
const revoked: string[] = [];
beforeEach(() => {
  m.uploads.length = 0;
  m.fail = false;
  created = 0;
  revoked.length = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:test/${++created}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});
afterEach(() => vi.restoreAllMocks());

function mount(conn: WorkspaceConnection | null) {
  const inserted: string[] = [];
  const notices: Array<{ tone: string; title: string }> = [];
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const view = renderHook(
    () => useComposerAttachments({ connection: conn, serverInfo: null, insertText: (text) => void inserted.push(text), showNotice: (n) => void notices.push(n) }),
    { wrapper },
  );
  return { view, inserted, notices };
}

describe('useComposerAttachments', () => {
  it('uploads a ZIP to the shared inbox and writes its inbox link', async () => {
    const { view, inserted, notices } = mount(connection);
    await act(() => view.result.current.addFiles([file('build.zip', 'application/zip')]));
    expect(m.uploads).toEqual(['build.zip']);
    expect(inserted).toEqual(['[build.zip](.opencode/tarnwell/inbox/build.zip)']);
    expect(notices.at(-1)).toEqual({ tone: 'success', title: '已将 build.zip 上传到共享收件箱并插入链接。' });
    expect(view.result.current.attachments).toEqual([]);
  });

  it('without a connection names the file and never writes an object URL', async () => {
    const { view, inserted } = mount(null);
    await act(() => view.result.current.addFiles([file('notes.txt', 'text/plain')]));
    expect(inserted).toEqual(['notes.txt']);
    expect(created).toBe(0);
  });

  it('a failed upload falls back to the names, not object URLs', async () => {
    m.fail = true;
    const { view, inserted, notices } = mount(connection);
    await act(() => view.result.current.addFiles([file('a.zip', 'application/zip')]));
    expect(inserted).toEqual(['a.zip']);
    expect(notices.at(-1)?.title).toBe('无法上传到共享收件箱，已改为插入本地文件链接。');
  });

  it('refuses a PDF over the limit with the notice and attaches nothing', async () => {
    const { view, notices } = mount(connection);
    await act(() => view.result.current.addFiles([file('big.pdf', 'application/pdf', 7_000_000)]));
    expect(view.result.current.attachments).toEqual([]);
    expect(notices).toEqual([{ tone: 'warning', title: 'big.pdf 编码后超过 8MB 附件限制。' }]);
    expect(m.uploads).toEqual([]);
  });

  it('revokes each preview URL when its attachment goes, and the rest when the composer goes', async () => {
    const { view } = mount(connection);
    await act(() => view.result.current.addFiles([file('a.png', 'image/png'), file('b.png', 'image/png'), file('a.png', 'image/png'), file('c.pdf', 'application/pdf')]));
    expect(view.result.current.attachments.map((a) => [a.name, a.previewUrl])).toEqual([
      ['a.png', 'blob:test/1'],
      ['b.png', 'blob:test/2'],
      ['c.pdf', undefined],
    ]);
    act(() => view.result.current.remove(view.result.current.attachments[0].id));
    expect(revoked).toEqual(['blob:test/1']);
    view.unmount();
    expect(revoked).toEqual(['blob:test/1', 'blob:test/2']);
  });
});
