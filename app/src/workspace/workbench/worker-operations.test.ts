import { QueryClient } from '@tanstack/react-query';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInfo, WorkspaceList } from '@/clients/native/types';
import { withConnectionStatus, type ConnectionStatusMap } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { applySandboxProgressEvent, newSandboxRunId, sandboxProgressStore, startProgress } from './sandbox-progress';
import { lastSessionIdFor, rememberLastSessionId } from './last-session';
import type { WorkbenchEnv } from './workbench-env';
import { createWorkerOperations } from './worker-operations';

const m = vi.hoisted(() => ({
  native: {} as Record<string, ReturnType<typeof vi.fn>>,
  connect: vi.fn(),
  health: vi.fn(),
  listen: vi.fn(),
  toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }),
}));

vi.mock('sonner', () => ({ toast: m.toast }));
vi.mock('@/core/bridge/runtime', () => ({ isDesktopRuntime: () => true }));
vi.mock('@/core/bridge/host', () => ({ hostBridge: () => ({ listen: m.listen }) }));
vi.mock('@/clients/server/remote-host', () => ({ connectRemoteServer: m.connect }));
vi.mock('@/clients/native/commands', () => {
  const names = [
    'nativeSandboxDoctor', 'nativeWorkspaceCreate', 'nativeOrchestratorStartDetached', 'nativeWorkspaceCreateRemote', 'nativeWorkspaceForget',
    'nativeWorkspaceUpdateRemote', 'nativeWorkspaceBootstrap', 'nativeSandboxStop', 'nativeSandboxCleanup', 'nativeWorkspaceSetSelected', 'nativeWorkspaceSetRuntimeActive', 'nativeEngineStart',
  ];
  for (const name of names) m.native[name] = vi.fn();
  return { ...m.native };
});
vi.mock('@/clients/opencode/client', async (original) => ({
  ...(await original<object>()),
  createOpencodeApiClient: (baseUrl: string, directory: string | null, auth: unknown) => ({ global: { health: () => m.health(baseUrl, directory, auth) } }),
}));

const folder = '/home/me/proj';
const host = {
  tarnwellUrl: 'http://127.0.0.1:5001/',
  token: 'client-t',
  ownerToken: 'owner-t',
  hostToken: 'host-t',
  port: 5001,
  sandboxBackend: 'docker',
  sandboxRunId: 'sandbox-x',
  sandboxContainerName: 'tarnwell-orchestrator-sandbox-x',
};
const localRecord: WorkspaceInfo = { id: 'local-1', name: 'proj', path: folder, workspaceType: 'local' };
const worker: WorkspaceInfo = {
  id: 'remote-1',
  name: 'proj',
  workspaceType: 'remote',
  remoteType: 'tarnwell',
  baseUrl: 'http://127.0.0.1:5001/w/ws1/opencode',
  directory: folder,
  tarnwellToken: 'owner-t',
  tarnwellClientToken: 'client-t',
  tarnwellHostToken: 'host-t',
  sandboxBackend: 'docker',
  sandboxRunId: 'sandbox-x',
  sandboxContainerName: 'tarnwell-orchestrator-sandbox-x',
};

function setup(list: WorkspaceList = { workspaces: [] }) {
  let statuses: ConnectionStatusMap = {};
  const busy: Array<string | null> = [];
  const navigations: unknown[] = [];
  const env: WorkbenchEnv = {
    isDesktop: true,
    queryClient: new QueryClient(),
    navigate: (to) => void navigations.push(to),
    list: () => list,
    engine: () => null,
    serverInfo: () => null,
    connection: () => null,
    routeSessionId: () => null,
    statuses: () => statuses,
    setStatus: (id, change) => void (statuses = withConnectionStatus(statuses, id, change)),
    setBusy: (label) => void busy.push(label),
    setActivating: () => undefined,
    setInterruptionBusy: () => undefined,
    markRestored: () => undefined,
  };
  return { ops: createWorkerOperations(env), status: (id: string) => statuses[id], busy, navigations };
}

beforeEach(() => {
  vi.clearAllMocks();
  sandboxProgressStore.setState(() => null);
  appActions.setSelectedWorkspaceId(null);
  m.listen.mockReturnValue(() => undefined);
  m.health.mockResolvedValue({ data: { healthy: true } });
  m.native.nativeSandboxDoctor.mockResolvedValue({ installed: true, daemonRunning: true, permissionOk: true, ready: true });
  m.native.nativeWorkspaceCreate.mockResolvedValue({ selectedId: 'local-1', workspaces: [localRecord] });
  m.native.nativeOrchestratorStartDetached.mockResolvedValue(host);
  m.native.nativeWorkspaceCreateRemote.mockResolvedValue({ selectedId: 'remote-1', workspaces: [localRecord, worker] });
  m.native.nativeWorkspaceUpdateRemote.mockResolvedValue({ selectedId: 'remote-1', workspaces: [worker] });
  m.native.nativeWorkspaceBootstrap.mockResolvedValue({ selectedId: 'remote-1', workspaces: [worker] });
  m.native.nativeWorkspaceForget.mockResolvedValue({ workspaces: [worker] });
  m.native.nativeWorkspaceSetSelected.mockResolvedValue({ workspaces: [worker] });
  m.native.nativeWorkspaceSetRuntimeActive.mockResolvedValue({ workspaces: [worker] });
  m.connect.mockResolvedValue({
    hostUrl: 'http://127.0.0.1:5001',
    workspace: { id: 'ws1', name: 'proj' },
    opencodeBaseUrl: 'http://127.0.0.1:5001/w/ws1/opencode',
    directory: folder,
    auth: { token: 'owner-t', mode: 'tarnwell' },
  });
});

describe('createSandboxWorkspace', () => {
  it('checks Docker, seeds the folder, starts the host, registers the worker and replaces the local record', async () => {
    const { ops, busy } = setup();
    const created = await ops.createSandboxWorkspace({ folderPath: folder, navigate: false });
    expect(created?.id).toBe('remote-1');
    const start = m.native.nativeOrchestratorStartDetached.mock.calls[0][0];
    expect(start).toMatchObject({ workspacePath: folder, sandboxBackend: 'docker' });
    expect(start.runId).toMatch(/^sandbox-[0-9a-z]+-[0-9a-z]{1,6}$/);
    expect(m.connect).toHaveBeenCalledWith({ hostUrl: 'http://127.0.0.1:5001', token: 'owner-t', directoryHint: folder });
    expect(m.native.nativeWorkspaceCreateRemote.mock.calls[0][0]).toEqual({
      baseUrl: 'http://127.0.0.1:5001/w/ws1/opencode',
      directory: folder,
      displayName: null,
      remoteType: 'tarnwell',
      tarnwellHostUrl: 'http://127.0.0.1:5001',
      tarnwellToken: 'owner-t',
      tarnwellClientToken: 'client-t',
      tarnwellHostToken: 'host-t',
      tarnwellWorkspaceId: 'ws1',
      tarnwellWorkspaceName: 'proj',
      sandboxBackend: 'docker',
      sandboxRunId: 'sandbox-x',
      sandboxContainerName: 'tarnwell-orchestrator-sandbox-x',
    });
    // The local record goes only after the worker exists.
    expect(m.native.nativeWorkspaceForget.mock.invocationCallOrder[0]).toBeGreaterThan(m.native.nativeWorkspaceCreateRemote.mock.invocationCallOrder[0]);
    expect(m.native.nativeWorkspaceForget).toHaveBeenCalledWith('local-1');
    const progress = sandboxProgressStore.state!;
    expect(progress.stage).toBe('沙盒已就绪。');
    expect(progress.logs).toEqual(['准备 proj', '连接 http://127.0.0.1:5001', '沙盒已就绪。']);
    expect(progress.containerName).toBe('tarnwell-orchestrator-sandbox-x');
    expect(busy[0]).toBe('Creating workspace');
    expect(busy[busy.length - 1]).toBeNull();
  });

  it('stops at "Docker 未就绪" with the doctor\'s error, starting nothing', async () => {
    m.native.nativeSandboxDoctor.mockResolvedValue({ installed: true, ready: false, error: ' Cannot connect to the Docker daemon ' });
    const { ops } = setup();
    expect(await ops.createSandboxWorkspace({ folderPath: folder })).toBeNull();
    expect(m.native.nativeOrchestratorStartDetached).not.toHaveBeenCalled();
    expect(sandboxProgressStore.state).toMatchObject({ stage: 'Docker 未就绪', error: 'Cannot connect to the Docker daemon', logs: ['Cannot connect to the Docker daemon'] });
    expect(m.toast.error).toHaveBeenCalledWith('Cannot connect to the Docker daemon');
  });

  it('without an error text from the doctor it explains that Docker is required', async () => {
    m.native.nativeSandboxDoctor.mockResolvedValue({ installed: false, ready: false });
    const { ops } = setup();
    expect(await ops.createSandboxWorkspace({ folderPath: folder })).toBeNull();
    expect(sandboxProgressStore.state?.error).toBe('沙盒需要 Docker。请安装并启动 Docker 后重试。');
  });

  it("falls back to the host's own pass-through while its worker list is not ready", async () => {
    m.connect.mockRejectedValue(new Error('Corvina 服务器没有返回任何工作区。'));
    const { ops } = setup();
    await ops.createSandboxWorkspace({ folderPath: folder, navigate: false });
    expect(m.health).toHaveBeenCalledWith('http://127.0.0.1:5001/opencode', folder, { token: 'owner-t', mode: 'tarnwell' });
    expect(m.native.nativeWorkspaceCreateRemote.mock.calls[0][0]).toMatchObject({ baseUrl: 'http://127.0.0.1:5001/opencode', tarnwellWorkspaceId: null });
    expect(sandboxProgressStore.state?.logs).toContain('主机在工作区信息就绪前已连上：Corvina 服务器没有返回任何工作区。');
  });

  it('a failed start ends as "沙盒创建失败" with the core\'s text, takes back the prepared folder, and never throws', async () => {
    m.native.nativeOrchestratorStartDetached.mockRejectedValue(new Error('Timed out waiting for Corvina server (stage=corvina.healthcheck)'));
    m.native.nativeWorkspaceForget.mockResolvedValue({ selectedId: 'other', workspaces: [] });
    const { ops, busy } = setup();
    expect(await ops.createSandboxWorkspace({ folderPath: folder })).toBeNull();
    expect(sandboxProgressStore.state).toMatchObject({ stage: '沙盒创建失败', error: 'Timed out waiting for Corvina server (stage=corvina.healthcheck)' });
    // The local workspace the preparation added goes, with what it wrote into the folder.
    expect(m.native.nativeWorkspaceForget).toHaveBeenCalledTimes(1);
    expect(m.native.nativeWorkspaceForget).toHaveBeenCalledWith('local-1', { undoAdd: true });
    expect(m.native.nativeSandboxStop).not.toHaveBeenCalled();
    expect(busy[busy.length - 1]).toBeNull();
  });

  it('a host that started but could not be registered is stopped, and the preparation taken back', async () => {
    m.native.nativeWorkspaceCreateRemote.mockRejectedValue(new Error('Failed to write list: No space left on device'));
    m.native.nativeSandboxStop.mockResolvedValue({ ok: true, status: 0, stdout: '', stderr: '' });
    const { ops } = setup();
    expect(await ops.createSandboxWorkspace({ folderPath: folder })).toBeNull();
    expect(sandboxProgressStore.state?.stage).toBe('沙盒创建失败');
    expect(m.native.nativeSandboxStop).toHaveBeenCalledWith('tarnwell-orchestrator-sandbox-x');
    expect(m.native.nativeWorkspaceForget).toHaveBeenCalledWith('local-1', { undoAdd: true });
    expect(sandboxProgressStore.state?.error).toBe('Failed to write list: No space left on device');
  });

  it('nothing is taken back once the worker is registered', async () => {
    const { ops } = setup();
    m.native.nativeWorkspaceSetSelected.mockRejectedValue(new Error('locked'));
    await ops.createSandboxWorkspace({ folderPath: folder, navigate: false });
    expect(m.native.nativeWorkspaceForget).toHaveBeenCalledTimes(1);
    expect(m.native.nativeWorkspaceForget).toHaveBeenCalledWith('local-1');
    expect(m.native.nativeSandboxStop).not.toHaveBeenCalled();
  });
});

describe('recover and stop', () => {
  it('recovery reuses the stored run id and tokens', async () => {
    const { ops, status } = setup({ workspaces: [worker] });
    expect(await ops.recoverWorkspace('remote-1')).toBe(true);
    expect(m.native.nativeOrchestratorStartDetached).toHaveBeenCalledWith({
      workspacePath: folder,
      sandboxBackend: 'docker',
      runId: 'sandbox-x',
      tarnwellToken: 'client-t',
      tarnwellHostToken: 'host-t',
    });
    expect(m.native.nativeWorkspaceUpdateRemote.mock.calls[0][0]).toBe('remote-1');
    expect(status('remote-1')).toMatchObject({ status: 'connected' });
    expect(sandboxProgressStore.state).toMatchObject({ stage: '沙盒已恢复。', logs: ['恢复 proj', '沙盒已恢复。'] });
  });

  it('recovery goes on with the id the restarted host gives the worker, selection and last session included', async () => {
    const moved: WorkspaceInfo = { ...worker, id: 'remote-9', baseUrl: 'http://127.0.0.1:5009/w/ws1/opencode' };
    const { ops, status } = setup({ workspaces: [localRecord, worker] });
    appActions.setSelectedWorkspaceId('remote-1');
    rememberLastSessionId('remote-1', 'ses_1');
    // The update answers the old id; the list read back has the new one.
    m.native.nativeWorkspaceUpdateRemote.mockResolvedValueOnce({ selectedId: 'remote-1', workspaces: [localRecord, worker] });
    m.native.nativeWorkspaceBootstrap.mockResolvedValueOnce({ selectedId: 'remote-9', workspaces: [localRecord, moved] });
    m.native.nativeWorkspaceSetSelected.mockResolvedValue({ selectedId: 'remote-9', workspaces: [localRecord, moved] });
    m.native.nativeWorkspaceSetRuntimeActive.mockResolvedValue({ selectedId: 'remote-9', workspaces: [localRecord, moved] });
    expect(await ops.recoverWorkspace('remote-1')).toBe(true);
    expect(m.native.nativeWorkspaceSetSelected).toHaveBeenCalledWith('remote-9');
    expect(m.native.nativeWorkspaceSetSelected).not.toHaveBeenCalledWith('remote-1');
    expect(appStore.state.selectedWorkspaceId).toBe('remote-9');
    expect(status('remote-9')).toMatchObject({ status: 'connected' });
    expect(status('remote-1')?.status).not.toBe('error');
    expect(lastSessionIdFor('remote-9')).toBe('ses_1');
    expect(m.toast.error).not.toHaveBeenCalled();
  });

  it('recovery of something that is not a remote worker is refused', async () => {
    const { ops } = setup({ workspaces: [localRecord] });
    expect(await ops.recoverWorkspace('local-1')).toBe(false);
    expect(m.toast.error).toHaveBeenCalledWith('Select a remote workspace first.');
  });

  it("stop reports Docker's own answer, or marks the worker stopped", async () => {
    const { ops, status } = setup({ workspaces: [worker] });
    m.native.nativeSandboxStop.mockResolvedValueOnce({ ok: false, status: 1, stdout: '', stderr: 'No such container ' });
    expect(await ops.stopSandboxWorkspace('remote-1')).toBe(false);
    expect(m.toast.error).toHaveBeenCalledWith('No such container');
    m.native.nativeSandboxStop.mockResolvedValueOnce({ ok: false, status: 2, stdout: '', stderr: '' });
    expect(await ops.stopSandboxWorkspace('remote-1')).toBe(false);
    expect(m.toast.error).toHaveBeenCalledWith('停止沙盒失败（状态 2）');
    m.native.nativeSandboxStop.mockResolvedValueOnce({ ok: true, status: 0, stdout: 'x', stderr: '' });
    expect(await ops.stopSandboxWorkspace('remote-1')).toBe(true);
    expect(m.native.nativeSandboxStop).toHaveBeenLastCalledWith('tarnwell-orchestrator-sandbox-x');
    expect(status('remote-1')).toMatchObject({ status: 'error', message: '沙盒已停止。' });
    expect(sandboxProgressStore.state).toMatchObject({ runId: 'sandbox-x', stage: '沙盒已停止。', logs: ['已停止 tarnwell-orchestrator-sandbox-x'] });
  });
});

describe('container clean-up', () => {
  it('marks the sandbox workers whose container went as stopped, and no other', async () => {
    const other = { ...worker, id: 'remote-2', sandboxContainerName: 'tarnwell-orchestrator-sandbox-y' };
    const { ops, status } = setup({ workspaces: [worker, other, localRecord] });
    m.native.nativeSandboxCleanup.mockResolvedValueOnce({ candidates: ['tarnwell-orchestrator-sandbox-x', 'tarnwell-orchestrator-sandbox-y'], removed: ['tarnwell-orchestrator-sandbox-x'], errors: ['y: busy'] });
    const result = await ops.cleanupSandboxContainers();
    expect(result.removed).toEqual(['tarnwell-orchestrator-sandbox-x']);
    expect(status('remote-1')).toMatchObject({ status: 'error', message: '沙盒已停止。' });
    expect(status('remote-2')?.status).not.toBe('error');
  });

  it('a failed clean-up reaches the caller and marks nothing', async () => {
    const { ops, status } = setup({ workspaces: [worker] });
    m.native.nativeSandboxCleanup.mockRejectedValueOnce(new Error('docker: permission denied'));
    await expect(ops.cleanupSandboxContainers()).rejects.toThrow('docker: permission denied');
    expect(status('remote-1')?.status).not.toBe('error');
  });
});

describe('createRemoteWorkspace', () => {
  it('tests the host, then registers the worker with what the host said', async () => {
    const { ops } = setup({ workspaces: [worker] });
    await ops.createRemoteWorkspace({ tarnwellHostUrl: 'http://127.0.0.1:5001', tarnwellToken: ' owner-t ', directory: null, displayName: ' Mine ' });
    expect(m.health).toHaveBeenCalledWith('http://127.0.0.1:5001/w/ws1/opencode', folder, { token: 'owner-t', mode: 'tarnwell' });
    expect(m.native.nativeWorkspaceCreateRemote.mock.calls[0][0]).toEqual({
      baseUrl: 'http://127.0.0.1:5001/w/ws1/opencode',
      directory: folder,
      displayName: 'Mine',
      remoteType: 'tarnwell',
      tarnwellHostUrl: 'http://127.0.0.1:5001',
      tarnwellToken: 'owner-t',
      tarnwellWorkspaceId: 'ws1',
      tarnwellWorkspaceName: 'proj',
    });
  });

  it('a rejected token is shown once and rethrown, and nothing is saved', async () => {
    m.connect.mockRejectedValue(new Error('Corvina 服务器拒绝了访问令牌。'));
    const { ops } = setup();
    await expect(ops.createRemoteWorkspace({ tarnwellHostUrl: 'h', tarnwellToken: 'bad' })).rejects.toThrow('Corvina 服务器拒绝了访问令牌。');
    expect(m.native.nativeWorkspaceCreateRemote).not.toHaveBeenCalled();
    expect(m.toast.error).toHaveBeenCalledTimes(1);
  });
});

describe('updateRemoteWorkspace', () => {
  const stored: WorkspaceInfo = { ...worker, tarnwellHostUrl: 'http://127.0.0.1:5001', tarnwellWorkspaceId: 'ws1' };
  it.each([
    ['the same host keeps its worker and tokens', ' http://127.0.0.1:5001/ ', 'ws1', 'client-t', 'host-t'],
    ['an address naming another worker of the host asks for that one', 'http://127.0.0.1:5001/w/ws2', null, 'client-t', 'host-t'],
    ['another host looks the worker up anew and drops the old host\'s tokens', 'http://10.0.0.2:5001', null, '', ''],
  ] as const)('%s', async (_name, hostUrl, workerId, clientToken, hostToken) => {
    const { ops, status } = setup({ workspaces: [stored] });
    await ops.updateRemoteWorkspace('remote-1', { tarnwellHostUrl: hostUrl, tarnwellToken: 'owner-t', directory: folder });
    expect(m.connect).toHaveBeenCalledWith({ hostUrl, token: 'owner-t', workspaceId: workerId, directoryHint: folder });
    expect(m.native.nativeWorkspaceUpdateRemote).toHaveBeenCalledWith(
      'remote-1',
      expect.objectContaining({ tarnwellWorkspaceId: 'ws1', tarnwellClientToken: clientToken, tarnwellHostToken: hostToken }),
    );
    expect(status('remote-1')?.status).toBe('connected');
  });

  it('goes on with the id the core gives the worker at its new address: selection, last session and status move with it', async () => {
    const moved: WorkspaceInfo = { ...stored, id: 'remote-7', baseUrl: 'http://10.0.0.2:5001/w/ws2/opencode', tarnwellHostUrl: 'http://10.0.0.2:5001', tarnwellWorkspaceId: 'ws2' };
    const { ops, status, navigations } = setup({ workspaces: [localRecord, stored] });
    appActions.setSelectedWorkspaceId('remote-1');
    rememberLastSessionId('remote-1', 'ses_1');
    m.connect.mockResolvedValueOnce({
      hostUrl: 'http://10.0.0.2:5001',
      workspace: { id: 'ws2', name: 'proj' },
      opencodeBaseUrl: 'http://10.0.0.2:5001/w/ws2/opencode',
      directory: folder,
      auth: { token: 'other-t', mode: 'tarnwell' },
    });
    // The update answers the old id; the list read back has the new one.
    m.native.nativeWorkspaceUpdateRemote.mockResolvedValueOnce({ selectedId: 'remote-1', workspaces: [localRecord, stored] });
    m.native.nativeWorkspaceBootstrap.mockResolvedValueOnce({ selectedId: 'remote-7', workspaces: [localRecord, moved] });
    m.native.nativeWorkspaceSetSelected.mockResolvedValue({ selectedId: 'remote-7', workspaces: [localRecord, moved] });
    m.native.nativeWorkspaceSetRuntimeActive.mockResolvedValue({ selectedId: 'remote-7', workspaces: [localRecord, moved] });
    await ops.updateRemoteWorkspace('remote-1', { tarnwellHostUrl: 'http://10.0.0.2:5001', tarnwellToken: 'other-t' });
    expect(m.native.nativeWorkspaceSetSelected).toHaveBeenCalledWith('remote-7');
    expect(m.native.nativeWorkspaceSetSelected).not.toHaveBeenCalledWith('remote-1');
    expect(appStore.state.selectedWorkspaceId).toBe('remote-7');
    expect(status('remote-7')).toMatchObject({ status: 'connected' });
    expect(status('remote-1')?.status).not.toBe('connected');
    expect(lastSessionIdFor('remote-7')).toBe('ses_1');
    // The new host does not hold that session: the worker's new-session page opens.
    expect(navigations).toEqual([{ to: '/session' }]);
    expect(m.toast.error).not.toHaveBeenCalled();
  });
});

describe('sandbox progress events', () => {
  it('folds the events of its own run only, without repeating a log', () => {
    let record = startProgress('run-1', '正在检查 Docker…');
    const fold = (event: unknown) => (record = applySandboxProgressEvent(record, 'run-1', event)!);
    fold({ runId: 'run-2', message: 'Other run', payload: {} });
    expect(record.logs).toEqual([]);
    fold({ runId: ' run-1 ', stage: 'init', message: '正在启动沙盒…', payload: { containerName: 'tarnwell-orchestrator-run-1' } });
    fold({ runId: 'run-1', message: '正在等待 Corvina 服务器…', payload: {} });
    fold({ runId: 'run-1', message: '正在等待 Corvina 服务器…', payload: {} });
    fold({ runId: 'run-1', message: '沙盒启动失败。', payload: { error: 'Timed out' } });
    expect(record).toEqual({
      runId: 'run-1',
      stage: '沙盒启动失败。',
      logs: ['正在启动沙盒…', '正在等待 Corvina 服务器…', '沙盒启动失败。'],
      error: 'Timed out',
      containerName: 'tarnwell-orchestrator-run-1',
    });
    expect(applySandboxProgressEvent(null, 'run-9', { runId: 'run-9', message: '正在启动沙盒…' })?.stage).toBe('正在启动沙盒…');
    expect(applySandboxProgressEvent(null, 'run-9', 'junk')).toBeNull();
  });

  it('run ids are "sandbox-", the time in base 36 and up to six random characters', () => {
    expect(newSandboxRunId(1_700_000_000_000, 0.123456789)).toBe(`sandbox-${(1_700_000_000_000).toString(36)}-${(0.123456789).toString(36).slice(2, 8)}`);
  });
});
