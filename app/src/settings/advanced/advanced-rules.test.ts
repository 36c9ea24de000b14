import { describe, expect, it } from 'vitest';

import type { EngineDoctorResult, WorkspaceInfo } from '@/clients/native/types';
import { cleanupMessage, customBinaryWarning, doctorBadge, doctorMessage, doctorOptions, probeSummary, probeVerdict } from './diagnostics-texts';
import { defaultWorkspaceFileConfig, workspaceFilePath, workspaceFileSummary } from './workspace-file';

describe('workspaceFilePath', () => {
  it.each([
    ['C:\\work\\demo', 'C:\\work\\demo\\.opencode\\tarnwell.json'],
    ['/home/u/demo', '/home/u/demo/.opencode/tarnwell.json'],
    ['/home/u/demo//', '/home/u/demo/.opencode/tarnwell.json'],
    ['C:/work\\mixed', 'C:/work\\mixed/.opencode/tarnwell.json'],
    ['  ', null],
  ])('%j -> %j', (path, want) => {
    expect(workspaceFilePath(path)).toBe(want);
  });
});

describe('defaultWorkspaceFileConfig', () => {
  const workspace = { id: 'a', name: 'demo', path: '/home/u/demo/', preset: 'starter', createdAt: 5 } as WorkspaceInfo;

  it('keeps name, creation time and preset, and resets the roots and the reload section', () => {
    const existing = { version: 3, workspace: { name: 'Kept', createdAt: 1, preset: 'minimal' }, authorizedRoots: ['/a', '/b'], reload: { auto: true, resume: true } };
    expect(defaultWorkspaceFileConfig(workspace, existing, 99)).toEqual({
      version: 3,
      workspace: { name: 'Kept', createdAt: 1, preset: 'minimal' },
      authorizedRoots: ['/home/u/demo'],
      reload: null,
    });
  });

  it('without a record takes the workspace, then now', () => {
    expect(defaultWorkspaceFileConfig({ ...workspace, displayName: ' Shown ', createdAt: null, preset: undefined } as unknown as WorkspaceInfo, null, 99)).toEqual({
      version: 1,
      workspace: { name: 'Shown', createdAt: 99, preset: null },
      authorizedRoots: ['/home/u/demo'],
      reload: null,
    });
    expect(defaultWorkspaceFileConfig({ id: 'x', name: '', path: '' } as WorkspaceInfo, null, 1).workspace?.name).toBe('Workspace');
  });

  it.each([
    [null, '2 个授权目录 · 重载 默认值'],
    [{ auto: true, resume: false }, '2 个授权目录 · 重载 自动 / 不保留恢复偏好'],
    [{ auto: false, resume: true }, '2 个授权目录 · 重载 手动 / 保留恢复偏好'],
  ])('summary with reload %j', (reload, want) => {
    expect(workspaceFileSummary({ version: 1, workspace: null, authorizedRoots: ['/a', '/b'], reload })).toBe(want);
  });
});

describe('diagnostics texts', () => {
  const doctor = (over: Partial<EngineDoctorResult>): EngineDoctorResult => ({
    found: true,
    inPath: false,
    resolvedPath: '/x/opencode',
    version: null,
    supportsServe: true,
    notes: [],
    serveHelpStatus: 0,
    serveHelpStdout: null,
    serveHelpStderr: null,
    ...over,
  });

  it.each([
    [doctor({ version: '1.18.33' }), '检测到 OpenCode CLI：1.18.33', '1.18.33'],
    [doctor({}), '检测到 OpenCode CLI。', '已找到'],
    [doctor({ found: false, resolvedPath: null }), '未检测到 OpenCode CLI。', '缺失'],
  ])('doctor %#', (result, message, badge) => {
    expect([doctorMessage(result), doctorBadge(result)]).toEqual([message, badge]);
  });

  it.each([
    ['sidecar', '/opt/oc', { preferSidecar: true, opencodeBinPath: null }, '/b/opencode', null],
    ['path', '/opt/oc', { preferSidecar: false, opencodeBinPath: null }, '/usr/bin/opencode', null],
    ['custom', ' /opt/oc ', { preferSidecar: false, opencodeBinPath: '/opt/oc' }, '/opt/oc', null],
    ['custom', '/gone/oc', { preferSidecar: false, opencodeBinPath: '/gone/oc' }, '/b/opencode', '自定义 OpenCode 二进制文件不可用：/gone/oc'],
  ])('the doctor for source %s and path %j', (source, path, options, resolved, warning) => {
    expect(doctorOptions(source, path)).toEqual(options);
    expect(customBinaryWarning(options, doctor({ resolvedPath: resolved }))).toBe(warning);
  });

  it.each([
    [{ candidates: ['a', 'b'], removed: ['a'], errors: ['b: busy'] }, '已删除 1 个容器，出现 1 个错误。'],
    [{ candidates: ['a'], removed: ['a'], errors: [] }, '已删除 1 个 Corvina 容器。'],
    [{ candidates: [], removed: [], errors: [] }, '未找到 Corvina Docker 容器。'],
  ])('clean-up %#', (result, want) => {
    expect(cleanupMessage(result)).toBe(want);
  });

  // The card and the sandbox diagnostics dialog word a probe alike; an error
  // on a report that says ready is still a failed probe.
  it.each([
    [{ runId: 'probe-1', ready: true, finishedAt: 10 }, true, '运行 probe-1 · 就绪 · t10', '沙盒探测已成功完成。'],
    [{ runId: 'probe-2', ready: false, finishedAt: 10, error: 'Docker is not ready for sandbox creation' }, false, '运行 probe-2 · 错误 · t10', '沙盒探测失败。'],
    [{ runId: 'probe-3', ready: true, finishedAt: 10, error: 'Sandbox probe failed to start: boom' }, false, '运行 probe-3 · 错误 · t10', '沙盒探测失败。'],
    [{ runId: 'probe-4', finishedAt: 10 }, false, '运行 probe-4 · 错误 · t10', '沙盒探测失败。'],
    [{ ready: true }, true, '运行 — · 就绪', '沙盒探测已成功完成。'],
  ])('probe verdict %#', (report, ok, head, message) => {
    expect(probeVerdict(report, (ms) => `t${ms}`)).toEqual({ ok, head, message });
  });

  it('sums up a probe', () => {
    const report = { runId: 'probe-1', workspacePath: '/tmp/p', ready: false, finishedAt: 10, doctor: { installed: true, daemonRunning: true, permissionOk: true, ready: true }, cleanup: { containerName: 'c1' }, error: 'late' };
    expect(JSON.parse(probeSummary(report))).toEqual({ runId: 'probe-1', workspacePath: '/tmp/p', ready: false, doctorReady: true, containerName: 'c1', error: 'late' });
    expect(JSON.parse(probeSummary({ runId: 'p', ready: true, cleanup: {} }))).toMatchObject({ ready: true, doctorReady: false, containerName: null, error: null });
  });
});
