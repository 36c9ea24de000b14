// Folder grants saved through the real Tarnwell server stand-in: the server
// replaces permission.external_directory whole when a patch carries
// `permission`, so removing a folder drops exactly that grant and every other
// rule, deny entries included, stays in the project's file.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { TarnwellServerInfo, WorkspaceInfo } from '@/clients/native/types';
import { serverClientFor } from '@/clients/server/scope';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { modelSettingsDefaults, modelSettingsPatch } from './model-settings';
import { readAuthorizedFolders, saveAuthorizedFolders } from './authorized-folders';

const repo = path.resolve(new URL('.', import.meta.url).pathname, '../../../..');
const binary = path.join(repo, process.env.BUILD_DIR ?? 'build', 'sidecars', 'tarnwell-server');
const token = 'client-token-for-folders';

let root: string;
let project: string;
let child: ChildProcess;
let serverInfo: TarnwellServerInfo;
let connection: WorkspaceConnection;

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

async function waitHealthy(url: string, process: ChildProcess): Promise<void> {
  for (const end = Date.now() + 60_000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    if (process.exitCode !== null) throw new Error(`tarnwell-server exited with ${process.exitCode}`);
    try {
      if ((await fetch(`${url}/health`)).ok) return;
    } catch {
      // not listening yet
    }
  }
  throw new Error('tarnwell-server did not become healthy');
}

const fileConfig = () => JSON.parse(fs.readFileSync(path.join(project, 'opencode.json'), 'utf8')) as Record<string, unknown>;

beforeAll(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvina-folders-'));
  project = path.join(root, 'project');
  fs.mkdirSync(project);
  fs.writeFileSync(
    path.join(project, 'opencode.json'),
    JSON.stringify({ model: 'fake/fake-model', compaction: { tail_turns: 3, auto: true }, permission: { bash: 'ask', external_directory: { 'D:/data/*': 'allow', '/tmp/x': 'deny' } } }, null, 2),
  );
  const port = await freePort();
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: root, XDG_CONFIG_HOME: path.join(root, 'config'), XDG_DATA_HOME: path.join(root, 'data'), TARNWELL_TOKEN: token };
  child = spawn(binary, ['--host', '127.0.0.1', '--port', String(port), '--workspace', project], { env, stdio: 'ignore' });
  const baseUrl = `http://127.0.0.1:${port}`;
  await waitHealthy(baseUrl, child);
  serverInfo = { baseUrl, clientToken: token, running: true } as TarnwellServerInfo;
  const workspace = { id: 'local-1', name: 'project', path: project, workspaceType: 'local' } as WorkspaceInfo;
  connection = { workspace, baseUrl: 'http://127.0.0.1:1', directory: project, auth: null };
});

afterAll(() => {
  child?.kill('SIGTERM');
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

describe('folder grants through the server stand-in', () => {
  it('removing D:/data leaves the deny rule and the other rules', async () => {
    const before = fileConfig();
    expect(readAuthorizedFolders(before)).toEqual({ folders: ['D:/data'], hiddenEntries: { '/tmp/x': 'deny' } });
    await saveAuthorizedFolders(connection, serverInfo, before, []);
    expect(fileConfig().permission).toEqual({ bash: 'ask', external_directory: { '/tmp/x': 'deny' } });
  });

  it('adding folders keeps the deny rule; removing the last grant of a map without others drops the map', async () => {
    await saveAuthorizedFolders(connection, serverInfo, fileConfig(), ['/srv/data', '/']);
    expect(fileConfig().permission).toEqual({ bash: 'ask', external_directory: { '/tmp/x': 'deny', '/srv/data/*': 'allow', '/*': 'allow' } });
    const onlyGrants = { ...fileConfig(), permission: { bash: 'ask', external_directory: { '/srv/data/*': 'allow' } } };
    fs.writeFileSync(path.join(project, 'opencode.json'), JSON.stringify(onlyGrants));
    await saveAuthorizedFolders(connection, serverInfo, onlyGrants, []);
    expect(fileConfig().permission).toEqual({ bash: 'ask' });
  });

  it('cleared model and tail-turn fields remove their keys from the file', async () => {
    const stored = fileConfig();
    const shown = modelSettingsDefaults(stored);
    const values = { ...shown, model: '', compactionTailTurns: '' };
    const scope = { baseUrl: serverInfo.baseUrl!, token, workspaceId: (await serverClientFor({ baseUrl: serverInfo.baseUrl!, token }).listWorkspaces()).items![0]!.id as string, source: 'local' as const };
    await serverClientFor(scope).patchConfig(scope.workspaceId, { opencode: modelSettingsPatch(stored, values, shown) });
    const after = fileConfig();
    expect(after).not.toHaveProperty('model');
    // Only the cleared member went; the switches the user did not touch were not added.
    expect(after.compaction).toEqual({ auto: true });
  });
});
