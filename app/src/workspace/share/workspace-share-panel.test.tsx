import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TarnwellServerInfo } from '@/clients/native/types';
import { TarnwellServerError } from '@/clients/server/request';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { REMOTE_ACCESS_KEY, WorkspaceSharePanel } from './workspace-share-panel';

const m = vi.hoisted(() => ({
  copied: [] as string[],
  restart: vi.fn(),
  publish: vi.fn(),
  exportWorkspace: vi.fn(),
  exportArchive: vi.fn(),
  importArchive: vi.fn(async () => undefined),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn() }),
}));
vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/lib/clipboard', () => ({ copyTextToClipboard: async (text: string) => void m.copied.push(text) }));
vi.mock('@/core/bridge/platform-context', () => ({ usePlatform: () => ({ openLink: vi.fn() }) }));
vi.mock('@/clients/native/commands', () => ({ nativeServerRestart: m.restart }));
vi.mock('@/clients/server/scope', () => ({
  resolveServerScope: async () => ({ baseUrl: 'http://127.0.0.1:8787', workspaceId: 'ws1', source: 'local' }),
  serverClientFor: () => ({ exportWorkspace: m.exportWorkspace }),
}));
vi.mock('@/clients/bundles/bundles', async (original) => ({ ...(await original<object>()), buildWorkspaceProfileBundle: m.publish }));
vi.mock('../workbench/workbench-context', () => ({
  useWorkbench: () => ({ isDesktop: true, workspaceBusy: false, engineInfo: { runtime: 'direct' }, importWorkspaceArchive: m.importArchive, exportWorkspaceArchive: m.exportArchive }),
}));

const connection = { workspace: { id: 'a', name: 'proj', path: '/w/a', workspaceType: 'local' }, baseUrl: 'http://127.0.0.1:4096', directory: '/w/a', auth: null } as unknown as WorkspaceConnection;
const info = (remote: boolean) =>
  ({ running: true, remoteAccessEnabled: remote, baseUrl: 'http://127.0.0.1:8787', ownerToken: 'owner-secret', clientToken: 'collab-secret' }) as TarnwellServerInfo;

function mount(serverInfo: TarnwellServerInfo) {
  render(
    <QueryClientProvider client={new QueryClient()}>
      <WorkspaceSharePanel connection={connection} serverInfo={serverInfo} />
    </QueryClientProvider>,
  );
}

const decisionNeeded = () =>
  new TarnwellServerError(409, 'workspace_export_requires_decision', 'x', { warnings: [{ id: 'w', label: 'MCP header', detail: 'mcp.fs.headers' }] });

beforeEach(() => {
  m.copied.length = 0;
  vi.clearAllMocks();
  m.exportWorkspace.mockImplementation(async (_w: string, { sensitiveMode }: { sensitiveMode?: string }) => {
    if (!sensitiveMode) throw decisionNeeded();
    return { opencode: {}, skills: [{ name: 'review' }], commands: [], files: [{ path: '.opencode/agents/helper.md' }] };
  });
  window.localStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe('WorkspaceSharePanel', () => {
  it('masks the tokens until revealed and copies one without logging it', async () => {
    const logs = [vi.spyOn(console, 'log'), vi.spyOn(console, 'info'), vi.spyOn(console, 'debug'), vi.spyOn(console, 'warn')];
    mount(info(true));
    await waitFor(() => expect(screen.getByTestId('share-value-worker-url')).toHaveTextContent('http://127.0.0.1:8787/w/ws1'));
    expect(screen.getByTestId('share-value-owner-token')).toHaveTextContent('••••••••');
    expect(document.body.textContent).not.toContain('owner-secret');
    expect(document.body.textContent).not.toContain('collab-secret');
    fireEvent.click(screen.getByRole('button', { name: '复制Password' }));
    await waitFor(() => expect(m.copied).toEqual(['owner-secret']));
    expect(m.toast.success).toHaveBeenCalledWith('Password copied.');
    for (const spy of logs) for (const call of spy.mock.calls) expect(JSON.stringify(call)).not.toContain('owner-secret');
    fireEvent.click(screen.getByRole('button', { name: '显示Password' }));
    expect(screen.getByTestId('share-value-owner-token')).toHaveTextContent('owner-secret');
  });

  it('without remote access shows the note, and saving the switch restarts the server and keeps the preference', async () => {
    m.restart.mockResolvedValue(info(true));
    mount(info(false));
    expect(screen.getByText('启用远程访问并保存后，就会显示实时工作区凭证。')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '启用远程访问' }));
    fireEvent.click(screen.getByRole('button', { name: '保存远程访问设置' }));
    await waitFor(() => expect(m.toast.success).toHaveBeenCalledWith('已启用远程访问。'));
    expect(m.restart).toHaveBeenCalledWith({ remoteAccessEnabled: true });
    expect(window.localStorage.getItem(REMOTE_ACCESS_KEY)).toBe('1');
  });

  it('a publish that needs a decision shows the warnings and waits for the choice', async () => {
    m.publish.mockRejectedValueOnce(new TarnwellServerError(409, 'workspace_export_requires_decision', 'x', { warnings: [{ id: 'w', label: 'MCP header', detail: 'mcp.fs.headers' }] }));
    m.publish.mockResolvedValueOnce({ ok: true, url: 'http://127.0.0.1:8790/b/abc' });
    mount(info(true));
    const publish = await screen.findByRole('button', { name: '发布工作区配置' });
    await waitFor(() => expect(publish).toBeEnabled());
    fireEvent.click(publish);
    await waitFor(() => expect(screen.getByTestId('export-warnings')).toHaveTextContent('MCP header: mcp.fs.headers'));
    expect(publish).toBeDisabled();
    expect(screen.getByTestId('sensitive-mode')).toHaveTextContent('敏感配置 待确认');
    fireEvent.click(screen.getByRole('button', { name: '排除敏感配置' }));
    // The choice in words, not the value sent.
    expect(screen.getByTestId('sensitive-mode')).toHaveTextContent(/^敏感配置 排除$/);
    expect(publish).toBeEnabled();
    fireEvent.click(publish);
    await waitFor(() => expect(m.copied).toEqual(['http://127.0.0.1:8790/b/abc']));
    expect(m.publish).toHaveBeenLastCalledWith(expect.anything(), { workspaceName: 'proj', sensitiveMode: 'exclude', includeFiles: [] });
    expect(screen.getByTestId('published-profile-url')).toHaveTextContent('http://127.0.0.1:8790/b/abc');
  });

  it('shows what the template carries before publishing, read without the sensitive values', async () => {
    mount(info(true));
    const preview = await screen.findByTestId('template-preview');
    await waitFor(() => expect(preview.querySelector('[data-template-row="技能"]')).toHaveTextContent('技能review'));
    expect(preview.querySelector('[data-template-row="配置文件"]')).toHaveTextContent('配置文件helper.mdopencode.json');
    expect(preview.querySelector('[data-template-row="命令"]')).toHaveTextContent('命令—');
    expect(m.exportWorkspace).toHaveBeenCalledWith('ws1', { sensitiveMode: 'exclude', includeFiles: [] });
  });

  it('the archive export asks the same question before it exports, then exports with the choice', async () => {
    mount(info(true));
    const exportButton = await screen.findByRole('button', { name: '导出原生工作区归档' });
    await waitFor(() => expect(screen.getByRole('button', { name: '发布工作区配置' })).toBeEnabled());
    fireEvent.click(exportButton);
    await waitFor(() => expect(screen.getByTestId('archive-export-warnings')).toHaveTextContent('MCP header: mcp.fs.headers'));
    expect(m.exportArchive).not.toHaveBeenCalled();
    expect(exportButton).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: '排除敏感配置' }));
    expect(exportButton).toBeEnabled();
    fireEvent.click(exportButton);
    await waitFor(() => expect(m.exportArchive).toHaveBeenCalledWith('a', 'exclude', []));
  });

  it('marks the files held back as secret, and carries one only after it is included by itself', async () => {
    m.exportWorkspace.mockImplementation(async (_w: string, { includeFiles = [] }: { includeFiles?: string[] }) => ({
      opencode: {},
      files: [{ path: '.opencode/agents/helper.md' }, ...includeFiles.map((path) => ({ path }))],
      withheld: [
        { path: '.opencode/.aws/credentials', reason: '凭据文件' },
        { path: '.opencode/.pypirc', reason: '凭据文件' },
      ].filter((file) => !includeFiles.includes(file.path)),
    }));
    m.publish.mockResolvedValue({ ok: true, url: 'http://127.0.0.1:8790/b/abc' });
    mount(info(true));
    await screen.findByTestId('withheld-files');
    const row = (selector: string) => screen.queryByTestId('withheld-files')?.querySelector(selector) ?? null;
    expect(row('[data-withheld-file=".opencode/.pypirc"]')).toHaveTextContent('凭据文件 · 不包含');
    expect(screen.getByTestId('template-preview').querySelector('[data-template-row="配置文件"]')).not.toHaveTextContent('.pypirc');
    expect(screen.getByTestId('archive-contents-note')).toHaveTextContent('收件箱和发件箱中的文件');

    fireEvent.click(screen.getByRole('button', { name: '仍然包含 .opencode/.pypirc' }));
    await waitFor(() => expect(row('[data-included-file=".opencode/.pypirc"]')).toHaveTextContent('已选择包含'));
    await waitFor(() => expect(row('[data-withheld-file=".opencode/.pypirc"]')).toBeNull());
    expect(row('[data-withheld-file=".opencode/.aws/credentials"]')).not.toBeNull();
    expect(m.exportWorkspace).toHaveBeenLastCalledWith('ws1', { sensitiveMode: 'exclude', includeFiles: ['.opencode/.pypirc'] });

    fireEvent.click(screen.getByRole('button', { name: '排除敏感配置' }));
    fireEvent.click(screen.getByRole('button', { name: '发布工作区配置' }));
    await waitFor(() => expect(m.publish).toHaveBeenCalledTimes(1));
    expect(m.publish).toHaveBeenLastCalledWith(expect.anything(), { workspaceName: 'proj', sensitiveMode: 'exclude', includeFiles: ['.opencode/.pypirc'] });
    fireEvent.click(screen.getByRole('button', { name: '导出原生工作区归档' }));
    await waitFor(() => expect(m.exportArchive).toHaveBeenCalledWith('a', 'exclude', ['.opencode/.pypirc']));
  });

  it('warns of a skill held back, shows names as they are written, and lists the local plugins that stay', async () => {
    m.exportWorkspace.mockImplementation(async (_w: string, { includeFiles = [] }: { includeFiles?: string[] }) => ({
      opencode: {},
      skills: [{ name: 'review' }, ...(includeFiles.includes('.opencode/skills/deploy/SKILL.md') ? [{ name: 'deploy' }] : [])],
      files: [{ path: '.opencode/agents/helper.md' }],
      withheld: [
        { path: '.opencode/skills/deploy/SKILL.md', reason: 'GitHub 令牌' },
        { path: '.opencode/.env ', reason: '环境变量文件' },
      ].filter((file) => !includeFiles.includes(file.path)),
      notCarried: [{ item: '插件 file:///home/me/p.js', reason: '本机插件文件，不在共享的工作区文件中，不会放入' }],
    }));
    mount(info(true));
    const preview = await screen.findByTestId('template-preview');
    await waitFor(() => expect(preview.querySelector('[data-withheld-file=".opencode/skills/deploy/SKILL.md"]')).toHaveTextContent('GitHub 令牌 · 不包含'));
    expect(preview.querySelector('[data-template-row="技能"]')).toHaveTextContent('技能review');
    expect(preview.querySelector('[data-template-row="技能"]')).not.toHaveTextContent('deploy');
    expect(screen.getByTestId('held-skills')).toHaveTextContent('含密钥的技能不会发布（可在上方逐个选择包含）：deploy');
    expect(preview.querySelector('[data-withheld-file=".opencode/.env "]')).toHaveTextContent('".opencode/.env "');
    expect(screen.getByRole('button', { name: '仍然包含 ".opencode/.env "' })).toBeInTheDocument();
    expect(screen.getByTestId('not-carried')).toHaveTextContent('插件 file:///home/me/p.js本机插件文件，不在共享的工作区文件中，不会放入');

    fireEvent.click(screen.getByRole('button', { name: '仍然包含 .opencode/skills/deploy/SKILL.md' }));
    await waitFor(() => expect(preview.querySelector('[data-template-row="技能"]')).toHaveTextContent('技能deployreview'));
    expect(screen.queryByTestId('held-skills')).toBeNull();
  });

  it('includes a single redacted value or path one by one, by the token it was shown with, and never shows the value', async () => {
    const values = [
      { item: 'opencode.mcp.db.environment.PGPASSWORD', reason: '可能包含密钥（PGPASSWORD）', token: 't-pg', secret: 'CANARY-pg' },
      { item: 'opencode.lsp.sql.env.PGPASSWORD', reason: '可能包含密钥（PGPASSWORD）', token: 't-lsp', secret: 'CANARY-lsp' },
    ];
    m.exportWorkspace.mockImplementation(async (_w: string, { includeValues = [] }: { includeValues?: string[] }) => ({
      opencode: { mcp: { db: { environment: { PGPASSWORD: includeValues.includes('t-pg') ? 'CANARY-pg' : '[REDACTED]' } } } },
      files: [],
      redacted: values.filter((value) => !includeValues.includes(value.token)).map(({ item, reason, token }) => ({ item, reason, token })),
      notCarried: [
        { item: '插件 file:///home/me/p.js', reason: '本机插件文件' },
        ...(includeValues.includes('t-path') ? [] : [{ item: 'opencode.instructions.0 /home/me/a.md', reason: '本机路径，不会放入', token: 't-path' }]),
      ],
      includedValues: [...values, { item: 'opencode.instructions.0 /home/me/a.md', token: 't-path' }].filter((value) => includeValues.includes(value.token)).map(({ item, token }) => ({ item, token })),
    }));
    m.publish.mockResolvedValue({ ok: true, url: 'http://127.0.0.1:8790/b/abc' });
    mount(info(true));
    const preview = await screen.findByTestId('template-preview');
    await waitFor(() => expect(preview.querySelector('[data-redacted-value="opencode.mcp.db.environment.PGPASSWORD"]')).toHaveTextContent('可能包含密钥（PGPASSWORD） · 不包含'));
    expect(screen.getByTestId('not-carried').querySelector('[data-not-carried="插件 file:///home/me/p.js"] button')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '仍然包含 opencode.mcp.db.environment.PGPASSWORD' }));
    await waitFor(() => expect(preview.querySelector('[data-included-value="opencode.mcp.db.environment.PGPASSWORD"]')).toHaveTextContent('已选择包含'));
    expect(m.exportWorkspace).toHaveBeenLastCalledWith('ws1', { sensitiveMode: 'exclude', includeFiles: [], includeValues: ['t-pg'] });
    expect(preview.querySelector('[data-redacted-value="opencode.mcp.db.environment.PGPASSWORD"]')).toBeNull();
    expect(preview.querySelector('[data-redacted-value="opencode.lsp.sql.env.PGPASSWORD"]')).toHaveTextContent('不包含');
    fireEvent.click(screen.getByRole('button', { name: '仍然包含 opencode.instructions.0 /home/me/a.md' }));
    await waitFor(() => expect(preview.querySelector('[data-included-value="opencode.instructions.0 /home/me/a.md"]')).toHaveTextContent('已选择包含'));
    expect(document.body.textContent).not.toContain('CANARY');

    fireEvent.click(screen.getByRole('button', { name: '排除敏感配置' }));
    fireEvent.click(screen.getByRole('button', { name: '发布工作区配置' }));
    await waitFor(() => expect(m.publish).toHaveBeenCalledTimes(1));
    expect(m.publish).toHaveBeenLastCalledWith(expect.anything(), {
      workspaceName: 'proj',
      sensitiveMode: 'exclude',
      includeFiles: [],
      includeValues: ['t-pg', 't-path'],
    });
    // Taken back, it is redacted again; the archive never carries single values.
    // Once the publishing is over, the panel takes the next choice.
    const takeBack = screen.getByRole('button', { name: '不再包含 opencode.mcp.db.environment.PGPASSWORD' });
    await waitFor(() => expect(takeBack).toBeEnabled());
    fireEvent.click(takeBack);
    await waitFor(() => expect(preview.querySelector('[data-redacted-value="opencode.mcp.db.environment.PGPASSWORD"]')).not.toBeNull());
    expect(m.exportWorkspace).toHaveBeenLastCalledWith('ws1', { sensitiveMode: 'exclude', includeFiles: [], includeValues: ['t-path'] });
    fireEvent.click(screen.getByRole('button', { name: '导出原生工作区归档' }));
    await waitFor(() => expect(m.exportArchive).toHaveBeenCalledWith('a', 'exclude', []));
  });

  it('an include leaves the lists in place while the preview reloads, instead of a loading line that moves every row', async () => {
    let release: () => void = () => undefined;
    m.exportWorkspace.mockImplementation(async (_w: string, { includeFiles = [] }: { includeFiles?: string[] }) => {
      if (includeFiles.length) await new Promise<void>((resolve) => (release = resolve));
      return {
        opencode: {},
        skills: [{ name: 'review' }],
        files: includeFiles.map((path) => ({ path })),
        withheld: [
          { path: '.opencode/.env ', reason: '环境变量文件' },
          { path: '.opencode/secrets.yaml', reason: '含密钥的文件' },
        ].filter((file) => !includeFiles.includes(file.path)),
      };
    });
    mount(info(true));
    const preview = await screen.findByTestId('template-preview');
    const include = await screen.findByRole('button', { name: '仍然包含 .opencode/secrets.yaml' });
    fireEvent.click(include);
    // The export with the choice has not answered yet: the rows stand where they stood, the choice shown.
    await waitFor(() => expect(m.exportWorkspace).toHaveBeenLastCalledWith('ws1', { sensitiveMode: 'exclude', includeFiles: ['.opencode/secrets.yaml'] }));
    expect(screen.queryByText('正在加载模板内容...')).toBeNull();
    expect(preview.querySelector('[data-template-row="技能"]')).toHaveTextContent('技能review');
    expect(preview.querySelector('[data-withheld-file=".opencode/.env "]')).not.toBeNull();
    expect(preview.querySelector('[data-withheld-file=".opencode/secrets.yaml"]')).toBeNull();
    expect(preview.querySelector('[data-included-file=".opencode/secrets.yaml"]')).toHaveTextContent('已选择包含');
    act(() => release());
    await waitFor(() => expect(preview.querySelector('[data-template-row="配置文件"]')).toHaveTextContent('secrets.yaml'));
    expect(preview.querySelector('[data-withheld-file=".opencode/.env "]')).not.toBeNull();
  });

  describe('while the content moves', () => {
    // A stand-in for the browser's layout: each observer can be told the panel moved.
    const observers: Array<() => void> = [];
    beforeEach(() => {
      observers.length = 0;
      vi.stubGlobal(
        'ResizeObserver',
        class {
          constructor(private readonly callback: () => void) {}
          observe() {
            observers.push(this.callback);
            this.callback();
          }
          disconnect() {}
        },
      );
      // Pointer events with their coordinates, as a browser sends them.
      vi.stubGlobal('PointerEvent', class extends MouseEvent {});
      m.exportWorkspace.mockImplementation(async (_w: string, { includeFiles = [] }: { includeFiles?: string[] }) => ({
        opencode: {},
        files: includeFiles.map((path) => ({ path })),
        withheld: [{ path: '.opencode/.env', reason: '环境变量文件' }].filter((file) => !includeFiles.includes(file.path)),
      }));
    });
    afterEach(() => vi.unstubAllGlobals());

    it('a withheld file is never included by a press that lands on its button as the panel moves', async () => {
      mount(info(false));
      const include = await screen.findByRole('button', { name: '仍然包含 .opencode/.env' });
      await waitFor(() => expect(include).toBeEnabled());
      act(() => observers.forEach((moved) => moved()));
      expect(include).toBeDisabled();
      fireEvent.click(include);
      await waitFor(() => expect(include).toBeEnabled());
      // A scroll of the page behind the panel moves nothing in it; one of the panel's own does.
      const behind = document.createElement('div');
      document.body.append(behind);
      act(() => void behind.dispatchEvent(new Event('scroll')));
      expect(include).toBeEnabled();
      act(() => void screen.getByTestId('workspace-share-panel').dispatchEvent(new Event('scroll')));
      expect(include).toBeDisabled();
      fireEvent.click(include);
      expect(m.exportWorkspace).not.toHaveBeenCalledWith('ws1', expect.objectContaining({ includeFiles: ['.opencode/.env'] }));
      // Once the panel keeps still the same button takes the press.
      await waitFor(() => expect(include).toBeEnabled());
      fireEvent.click(include);
      await waitFor(() => expect(m.exportWorkspace).toHaveBeenCalledWith('ws1', { sensitiveMode: 'exclude', includeFiles: ['.opencode/.env'] }));
    });

    // Including one value moves its row to the chosen list: the panel keeps its
    // size, but the next row moves up under the pointer, where the second click
    // of a double click lands.
    it('the row that moves up after an include takes no press until the panel keeps still', async () => {
      const values = [
        { item: 'opencode.mcp.db.environment.PGUSER', reason: '可能包含密钥（PGUSER）', token: 't-user' },
        { item: 'opencode.mcp.sql.command mysql -p', reason: '可能包含密钥（mysql -p）', token: 't-mysql' },
      ];
      m.exportWorkspace.mockImplementation(async (_w: string, { includeValues = [] }: { includeValues?: string[] }) => ({
        opencode: {},
        files: [],
        redacted: values.filter((value) => !includeValues.includes(value.token)),
        includedValues: values.filter((value) => includeValues.includes(value.token)).map(({ item, token }) => ({ item, token })),
      }));
      mount(info(false));
      const first = await screen.findByRole('button', { name: '仍然包含 opencode.mcp.db.environment.PGUSER' });
      const second = screen.getByRole('button', { name: '仍然包含 opencode.mcp.sql.command mysql -p' });
      await waitFor(() => expect(second).toBeEnabled());
      fireEvent.click(first);
      // The rows' move is reported to the panel before the next click.
      await act(async () => {});
      expect(screen.getByRole('button', { name: '不再包含 opencode.mcp.db.environment.PGUSER' })).toBeInTheDocument();
      expect(second).toBeDisabled();
      fireEvent.click(second);
      await waitFor(() => expect(second).toBeEnabled());
      expect(m.exportWorkspace).not.toHaveBeenCalledWith('ws1', expect.objectContaining({ includeValues: expect.arrayContaining(['t-mysql']) }));
      expect(screen.queryByRole('button', { name: '不再包含 opencode.mcp.sql.command mysql -p' })).toBeNull();
    });

    it('a click lands on the button under the pointer when it was pressed', async () => {
      mount(info(false));
      const importButton = await screen.findByRole('button', { name: '导入原生工作区归档' });
      const include = await screen.findByRole('button', { name: '仍然包含 .opencode/.env' });
      const imported = m.importArchive;
      const included = vi.fn();
      include.addEventListener('click', included);
      // Pressed on one button; the content moved; released over another at the same place.
      fireEvent.pointerDown(importButton, { clientX: 40, clientY: 300 });
      fireEvent.pointerUp(include, { clientX: 40, clientY: 300 });
      expect(imported).toHaveBeenCalledTimes(1);
      expect(included).not.toHaveBeenCalled();
      // A pointer moved away before it was released clicks nothing.
      fireEvent.pointerDown(importButton, { clientX: 40, clientY: 300 });
      fireEvent.pointerUp(include, { clientX: 40, clientY: 360 });
      expect(imported).toHaveBeenCalledTimes(1);
    });
  });

  it('a native refusal for want of the decision also asks', async () => {
    m.exportWorkspace.mockImplementation(async () => ({}));
    m.exportArchive.mockRejectedValueOnce(new Error('This workspace holds sensitive configuration; choose to include or exclude it: tarnwell.messaging.botToken'));
    mount(info(true));
    const exportButton = await screen.findByRole('button', { name: '导出原生工作区归档' });
    await waitFor(() => expect(screen.getByRole('button', { name: '发布工作区配置' })).toBeEnabled());
    fireEvent.click(exportButton);
    await waitFor(() => expect(screen.getByTestId('archive-export-warnings')).toHaveTextContent('tarnwell.messaging.botToken: 可能包含密钥（botToken）'));
    expect(m.exportArchive).toHaveBeenCalledWith('a', undefined, []);
  });
});
