import { afterEach, describe, expect, it, vi } from 'vitest';

import type { HostBridge } from '@/core/bridge/host';
import * as native from './commands';
import { pickDirectory, pickFile, pickSavePath, revealPathInFileManager } from './dialogs';

afterEach(() => {
  delete window.__CORVINA__;
});

function installBridge(answer: (command: string, args: unknown) => unknown = () => ({ ok: true })) {
  const invoke = vi.fn(async (command: string, args: unknown) => answer(command, args));
  const host = vi.fn(async (..._args: unknown[]) => null as unknown);
  Object.defineProperty(window, '__CORVINA__', { value: { invoke, host } as unknown as HostBridge, configurable: true, writable: true });
  return { invoke, host };
}

const idleEngine = (runtime: string, projectDir: string | null) => ({
  running: false,
  runtime,
  baseUrl: null,
  projectDir,
  hostname: null,
  port: null,
  opencodeUsername: null,
  opencodePassword: null,
  pid: null,
  lastStdout: null,
  lastStderr: null,
});
const idleServer = (remoteAccessEnabled: boolean) => ({
  running: false,
  remoteAccessEnabled,
  host: null,
  port: null,
  baseUrl: null,
  connectUrl: null,
  mdnsUrl: null,
  lanUrl: null,
  clientToken: null,
  ownerToken: null,
  hostToken: null,
  pid: null,
  lastStdout: null,
  lastStderr: null,
});
const failed = (stderr: string) => ({ ok: false, status: 1, stdout: '', stderr });

type Case = [name: string, call: () => Promise<unknown>, fallback: unknown];

const fallbacks: Case[] = [
  ['nativeWorkspaceBootstrap', () => native.nativeWorkspaceBootstrap(), { workspaces: [] }],
  ['nativeWorkspaceSetSelected', () => native.nativeWorkspaceSetSelected('w1'), { selectedId: 'w1', workspaces: [] }],
  ['nativeWorkspaceSetRuntimeActive', () => native.nativeWorkspaceSetRuntimeActive('w1'), { selectedId: 'w1', workspaces: [] }],
  [
    'nativeWorkspaceCreate',
    () => native.nativeWorkspaceCreate({ folderPath: '/p', name: 'P', preset: 'starter' }),
    { selectedId: 'mock-workspace', workspaces: [{ id: 'mock-workspace', name: 'P', displayName: 'P', path: '/p', preset: 'starter', workspaceType: 'local' }] },
  ],
  ['nativeWorkspaceUpdateRemote', () => native.nativeWorkspaceUpdateRemote('w', { baseUrl: 'http://x' }), { workspaces: [] }],
  ['nativeWorkspaceUpdateDisplayName', () => native.nativeWorkspaceUpdateDisplayName('w', 'n'), { workspaces: [] }],
  ['nativeWorkspaceForget', () => native.nativeWorkspaceForget('w'), { workspaces: [] }],
  ['nativeWorkspaceExportConfig', () => native.nativeWorkspaceExportConfig('w', '/out.zip'), { outputPath: '/out.zip', included: 0, excluded: [] }],
  ['nativeWorkspaceImportConfig', () => native.nativeWorkspaceImportConfig('/a.zip', '/t'), { workspaces: [] }],
  ['nativeWorkspaceTarnwellRead', () => native.nativeWorkspaceTarnwellRead('  /p  '), { version: 1, workspace: null, authorizedRoots: ['/p'], reload: null }],
  ['nativeWorkspaceTarnwellRead blank', () => native.nativeWorkspaceTarnwellRead('  '), { version: 1, workspace: null, authorizedRoots: [], reload: null }],
  [
    'nativeWorkspaceTarnwellWrite',
    () => native.nativeWorkspaceTarnwellWrite('/p', { version: 1, workspace: null, authorizedRoots: [], reload: null }),
    failed('Local workspace config writes are only available in the desktop runtime.'),
  ],
  [
    'nativeSandboxDoctor',
    () => native.nativeSandboxDoctor(),
    { installed: false, daemonRunning: false, permissionOk: false, ready: false, error: 'Sandbox Docker checks are only available in the desktop runtime.' },
  ],
  ['nativeSandboxStop', () => native.nativeSandboxStop('c'), failed('Sandbox stop is only available in the desktop runtime.')],
  ['nativeSandboxCleanup', () => native.nativeSandboxCleanup(), { candidates: [], removed: [], errors: ['Docker cleanup is only available in the desktop runtime.'] }],
  ['nativeEngineStart', () => native.nativeEngineStart('/p', { runtime: 'tarnwell-orchestrator' }), idleEngine('tarnwell-orchestrator', '/p')],
  ['nativeEngineStart default runtime', () => native.nativeEngineStart('/p'), idleEngine('direct', '/p')],
  ['nativeEngineStop', () => native.nativeEngineStop(), idleEngine('direct', null)],
  ['nativeEngineInfo', () => native.nativeEngineInfo(), idleEngine('direct', null)],
  [
    'nativeEngineDoctor',
    () => native.nativeEngineDoctor(),
    {
      found: false,
      inPath: false,
      resolvedPath: null,
      version: null,
      supportsServe: false,
      notes: ['Engine doctor is only available in the desktop runtime.'],
      serveHelpStatus: null,
      serveHelpStdout: null,
      serveHelpStderr: null,
    },
  ],
  ['nativeEngineInstall', () => native.nativeEngineInstall(), failed('Engine install is only available in the desktop runtime.')],
  ['nativeResetOpencodeCache', () => native.nativeResetOpencodeCache(), { removed: [], missing: [], errors: ['Cache repair is only available in the desktop runtime.'] }],
  ['nativeAppBuildInfo', () => native.nativeAppBuildInfo(), { version: '0.11.199', tarnwellDevMode: false }],
  ['nativeSchedulerPluginEntry', () => native.nativeSchedulerPluginEntry(), null],
  ['nativeNukeConfigAndExit', () => native.nativeNukeConfigAndExit(), undefined],
  [
    'nativeUpdaterEnvironment',
    () => native.nativeUpdaterEnvironment(),
    { supported: false, reason: 'Desktop updater is unavailable in the web preview.', executablePath: null, appBundlePath: null },
  ],
  ['nativeServerInfo', () => native.nativeServerInfo(), idleServer(false)],
  ['nativeServerRestart', () => native.nativeServerRestart({ remoteAccessEnabled: true }), idleServer(true)],
  ['nativeServerRestart default', () => native.nativeServerRestart(), idleServer(false)],
  ['pickDirectory', () => pickDirectory({ title: 't' }), null],
  ['pickFile', () => pickFile({ title: 't' }), null],
  ['pickSavePath', () => pickSavePath({ title: 't' }), null],
];

describe('outside the desktop', () => {
  it.each(fallbacks)('%s answers its neutral value', async (_name, call, fallback) => {
    await expect(call()).resolves.toEqual(fallback);
  });

  it('creates a made-up remote workspace named after the first present field', async () => {
    const list = await native.nativeWorkspaceCreateRemote({ baseUrl: 'http://h/w/1/opencode', tarnwellHostUrl: 'http://h', tarnwellToken: 't' });
    expect(list.selectedId).toBe('mock-remote-workspace');
    expect(list.workspaces[0]).toMatchObject({
      id: 'mock-remote-workspace',
      name: 'http://h',
      path: '',
      preset: 'remote',
      workspaceType: 'remote',
      remoteType: 'tarnwell',
      baseUrl: 'http://h/w/1/opencode',
      tarnwellToken: 't',
      displayName: null,
    });
    const named = await native.nativeWorkspaceCreateRemote({ baseUrl: 'b', displayName: 'Mine', remoteType: 'opencode' });
    expect(named.workspaces[0]).toMatchObject({ name: 'Mine', remoteType: 'opencode' });
  });

  it.each([
    ['nativeOrchestratorStartDetached', () => native.nativeOrchestratorStartDetached({ workspacePath: '/p' }), 'Detached sandbox startup is only available in the desktop runtime.'],
    ['nativeSandboxDebugProbe', () => native.nativeSandboxDebugProbe(), 'Sandbox probe is only available in the desktop runtime.'],
    ['revealPathInFileManager', () => revealPathInFileManager('/p'), 'Reveal is only available in the desktop runtime.'],
  ])('%s rejects', async (_name, call, message) => {
    await expect(call()).rejects.toThrow(message);
  });
});

describe('in the desktop', () => {
  it.each([
    ['workspace_bootstrap', () => native.nativeWorkspaceBootstrap(), {}],
    ['workspace_set_runtime_active', () => native.nativeWorkspaceSetRuntimeActive(null), { workspaceId: '' }],
    ['workspace_update_display_name', () => native.nativeWorkspaceUpdateDisplayName('w', null), { workspaceId: 'w', displayName: null }],
    ['workspace_import_config', () => native.nativeWorkspaceImportConfig('/a', '/t'), { archivePath: '/a', targetDir: '/t', name: null }],
    ['workspace_trust', () => native.nativeWorkspaceTrust('w'), { workspaceId: 'w' }],
    ['scheduler_plugin_entry', () => native.nativeSchedulerPluginEntry(), {}],
    [
      'engine_start',
      () => native.nativeEngineStart('/p'),
      { projectDir: '/p', preferSidecar: false, runtime: null, workspacePaths: null, opencodeBinPath: null, opencodeEnableExa: null, tarnwellRemoteAccess: null },
    ],
    ['engine_doctor', () => native.nativeEngineDoctor({ preferSidecar: true }), { preferSidecar: true, opencodeBinPath: null }],
    ['tarnwell_server_restart', () => native.nativeServerRestart(), { remoteAccessEnabled: null }],
    [
      'orchestrator_start_detached',
      () => native.nativeOrchestratorStartDetached({ workspacePath: '/p', runId: 'r' }),
      { workspacePath: '/p', sandboxBackend: null, runId: 'r', tarnwellToken: null, tarnwellHostToken: null },
    ],
    [
      'workspace_update_remote',
      () => native.nativeWorkspaceUpdateRemote('w', { baseUrl: 'http://b', tarnwellToken: 't' }),
      {
        workspaceId: 'w',
        baseUrl: 'http://b',
        directory: null,
        displayName: null,
        remoteType: null,
        tarnwellHostUrl: null,
        tarnwellToken: 't',
        tarnwellClientToken: null,
        tarnwellHostToken: null,
        tarnwellWorkspaceId: null,
        tarnwellWorkspaceName: null,
        sandboxBackend: null,
        sandboxRunId: null,
        sandboxContainerName: null,
      },
    ],
    ['nuke_tarnwell_and_opencode_config_and_exit', () => native.nativeNukeConfigAndExit(), {}],
  ])('%s is invoked with every argument key', async (command, call, args) => {
    const { invoke } = installBridge();
    await call();
    expect(invoke).toHaveBeenCalledWith(command, args);
  });

  it('passes the result through and rejects with the core text unchanged', async () => {
    installBridge((command) => {
      if (command === 'engine_info') return { running: true };
      throw 'Command engine_install is not available in this build yet';
    });
    await expect(native.nativeEngineInfo()).resolves.toEqual({ running: true });
    await expect(native.nativeEngineInstall()).rejects.toThrow('Command engine_install is not available in this build yet');
  });

  it('reveals through the opener and falls back to opening the path', async () => {
    const { host } = installBridge();
    host.mockRejectedValueOnce(new Error('no file manager'));
    await revealPathInFileManager('  /p/file.txt ');
    expect(host.mock.calls).toEqual([
      ['opener', 'reveal_item_in_dir', { path: '/p/file.txt' }],
      ['opener', 'open_path', { path: '/p/file.txt' }],
    ]);
    await expect(revealPathInFileManager('   ')).rejects.toThrow('Path is required.');
  });

  it('asks the dialogs with their options and takes the first path of a list', async () => {
    const { host } = installBridge();
    host.mockResolvedValueOnce(['/a', '/b']).mockResolvedValueOnce('/f').mockResolvedValueOnce(null);
    await expect(pickDirectory({ title: 'T' })).resolves.toBe('/a');
    await expect(pickFile({ filters: [{ name: 'Zip', extensions: ['zip'] }] })).resolves.toBe('/f');
    await expect(pickSavePath({ defaultPath: '/x.json' })).resolves.toBeNull();
    expect(host.mock.calls).toEqual([
      ['dialog', 'open', { title: 'T', defaultPath: undefined, directory: true, multiple: false }],
      ['dialog', 'open', { title: undefined, defaultPath: undefined, directory: false, multiple: false, filters: [{ name: 'Zip', extensions: ['zip'] }] }],
      ['dialog', 'save', { title: undefined, defaultPath: '/x.json', filters: undefined }],
    ]);
  });
});
