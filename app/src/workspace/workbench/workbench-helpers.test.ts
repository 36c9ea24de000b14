import { describe, expect, it } from 'vitest';
import type { WorkspaceInfo } from '@/clients/native/types';
import type { ConnectionStatusMap } from '@/clients/workspace-connection';
import { deriveConnectionStates, engineInfoRefetchInterval, engineWaitPollMs } from './connection-states';
import { engineStartOptionsFor, type EngineSettings } from './engine-start-options';
import { folderDisplayName } from './folder-display-name';
import { adoptedSelectionId, pickActiveWorkspaceId, waitsForUser } from './pick-active-workspace';

const local = (id: string, path = `/w/${id}`): WorkspaceInfo => ({ id, name: id, path, preset: 'starter', workspaceType: 'local' }) as WorkspaceInfo;
const remote = (id: string, baseUrl = `http://${id}`): WorkspaceInfo => ({ id, name: id, path: '', workspaceType: 'remote', baseUrl }) as WorkspaceInfo;

describe('pickActiveWorkspaceId', () => {
  it.each<[string, WorkspaceInfo[], string | null, string | null]>([
    ['the selected usable workspace', [local('a'), local('b')], 'b', 'b'],
    ['the first usable when the selected has no folder', [local('a', ' '), local('b')], 'a', 'b'],
    ['a remote without address is skipped', [remote('r', ''), local('b')], 'r', 'b'],
    ['a remote with address is usable', [remote('r'), local('b')], null, 'r'],
    ['an unknown selection falls to the first usable', [local('a')], 'zz', 'a'],
    ['nothing usable', [local('a', ''), remote('r', '')], 'a', null],
    ['empty list', [], 'a', null],
  ])('%s', (_name, workspaces, selected, want) => {
    expect(pickActiveWorkspaceId(workspaces, selected)).toBe(want);
  });

  it.each([
    [{ selectedId: 'b', workspaces: [local('a'), local('b')] }, 'b'],
    [{ selectedId: ' ', workspaces: [local('a'), local('b')] }, 'a'],
    [{ workspaces: [] }, null],
    [null, null],
  ])('adopts %j -> %s', (list, want) => {
    expect(adoptedSelectionId(list)).toBe(want);
  });
});

describe('waitsForUser', () => {
  const sandbox = { ...remote('s'), remoteType: 'tarnwell', sandboxBackend: 'docker', sandboxContainerName: 'tarnwell-orchestrator-sandbox-1' } as WorkspaceInfo;
  it.each<[string, WorkspaceInfo, 'idle' | 'connecting' | 'connected' | 'error' | undefined, boolean]>([
    ['a local engine that failed to start', local('a'), 'error', true],
    ['a stopped sandbox worker', sandbox, 'error', true],
    ['a sandbox worker never tried yet', sandbox, undefined, false],
    ['a sandbox worker left idle by its recovery', sandbox, 'idle', false],
    ['a remote worker that failed (tried again when selected)', remote('r'), 'error', false],
    ['a local workspace never tried yet', local('a'), 'idle', false],
  ])('%s', (_name, workspace, status, want) => {
    expect(waitsForUser(workspace, status)).toBe(want);
  });
});

describe('engineStartOptionsFor', () => {
  const settings = (over: Partial<EngineSettings> = {}): EngineSettings => ({
    engineSource: 'sidecar',
    engineCustomBinPath: '',
    engineRuntime: 'tarnwell-orchestrator',
    opencodeEnableExa: false,
    ...over,
  });
  const list = [local('a', ' /w/a '), remote('r'), local('b', '/w/b'), local('c', '  ')];

  it.each<[string, string, EngineSettings, { remoteAccessEnabled: boolean } | null, object]>([
    ['sidecar, path already listed', '/w/b', settings(), null, { preferSidecar: true, opencodeBinPath: null, workspacePaths: ['/w/a', '/w/b'], tarnwellRemoteAccess: false }],
    ['a new path goes first', ' /w/new ', settings(), { remoteAccessEnabled: true }, { workspacePaths: ['/w/new', '/w/a', '/w/b'], tarnwellRemoteAccess: true }],
    ['custom program', '/w/a', settings({ engineSource: 'custom', engineCustomBinPath: ' /bin/oc ' }), null, { preferSidecar: false, opencodeBinPath: '/bin/oc' }],
    ['custom without a path', '/w/a', settings({ engineSource: 'custom', engineCustomBinPath: '  ' }), null, { opencodeBinPath: null }],
    ['a path outside custom is not used', '/w/a', settings({ engineSource: 'path', engineCustomBinPath: '/bin/oc' }), null, { preferSidecar: false, opencodeBinPath: null }],
    ['runtime and exa from the store', '/w/a', settings({ engineRuntime: 'direct', opencodeEnableExa: true }), null, { runtime: 'direct', opencodeEnableExa: true }],
  ])('%s', (_name, path, engine, server, want) => {
    expect(engineStartOptionsFor(path, engine, server, list)).toMatchObject(want);
  });
});

describe('folderDisplayName', () => {
  it.each([
    ['/home/ada/project', 'project'],
    ['/home/ada/project///', 'project'],
    ['C:\\Users\\ada\\repo\\', 'repo'],
    ['  mixed/path\\leaf  ', 'leaf'],
    ['/', 'Workspace'],
    ['', 'Workspace'],
    [null, 'Workspace'],
  ])('%j -> %s', (path, want) => {
    expect(folderDisplayName(path)).toBe(want);
  });
});

describe('deriveConnectionStates', () => {
  const running = { running: true, baseUrl: 'http://127.0.0.1:4096' };
  const list = { watchedId: 'a', workspaces: [local('a'), local('b'), remote('r')] };

  it('with two local workspaces only the watched one reads connected', () => {
    const out = deriveConnectionStates({ b: { status: 'connected', message: null, checkedAt: 5 } }, list, running);
    expect(out).toEqual({ a: { status: 'connected', message: null, checkedAt: null } });
  });

  it.each<[string, ConnectionStatusMap, { running: boolean; baseUrl: string | null } | null, ConnectionStatusMap]>([
    ['connecting and error of the watched one stay', { a: { status: 'error', message: 'boom', checkedAt: 1 } }, running, { a: { status: 'error', message: 'boom', checkedAt: 1 } }],
    ['connected keeps its stamp', { a: { status: 'idle', message: 'x', checkedAt: 3 } }, running, { a: { status: 'connected', message: null, checkedAt: 3 } }],
    ['engine down: the watched one reads idle', { a: { status: 'connected', message: null, checkedAt: 3 } }, { running: false, baseUrl: 'http://x' }, {}],
    ['engine without address reads idle', {}, { running: true, baseUrl: ' ' }, {}],
    ['remote entries are kept as set, unlisted ones dropped', { r: { status: 'error', message: 'no', checkedAt: 2 }, gone: { status: 'connected', message: null, checkedAt: 1 } }, null, { r: { status: 'error', message: 'no', checkedAt: 2 } }],
  ])('%s', (_name, kept, engine, want) => {
    expect(deriveConnectionStates(kept, list, engine)).toEqual(want);
  });
});

describe('engineInfoRefetchInterval', () => {
  it.each<[string, { workspaceType?: string } | null, { running: boolean; baseUrl: string | null } | null, number | false]>([
    ['local workspace, engine up: not asked again', { workspaceType: 'local' }, { running: true, baseUrl: 'http://127.0.0.1:4096' }, false],
    ['local workspace, engine down (being started again): asked again', { workspaceType: 'local' }, { running: false, baseUrl: null }, engineWaitPollMs],
    ['local workspace, running without an address yet: asked again', { workspaceType: 'local' }, { running: true, baseUrl: '' }, engineWaitPollMs],
    ['local workspace, engine not read yet: asked again', { workspaceType: 'local' }, null, engineWaitPollMs],
    ['remote workspace does not use the local engine', { workspaceType: 'remote' }, { running: false, baseUrl: null }, false],
    ['no workspace selected', null, null, false],
  ])('%s', (_name, selected, engine, want) => {
    expect(engineInfoRefetchInterval(selected as never, engine)).toBe(want);
  });
});
