// @vitest-environment node
// MCP and configuration changes never write OpenCode's merged view into the project.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { parseJsonc } from '@/lib/jsonc';
import { editPayload, formFromEntry } from '@/settings/extensions/mcp-form';
import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import type { WorkspaceConnection } from '../workspace-connection';
import { loadMcpEntries } from '../queries/options';
import { addMcpServer, mcpServersFromConfig, normalizeMcpServerConfig, removeMcpServer, saveMcpServer, updateOpencodeConfig } from './mcp';

let server: RecordingServer;
const keptEcho = { type: 'local', command: ['node', '/x/mcp dir/echo-mcp.mjs'], enabled: false, environment: { DEBUG: '' }, timeout: 5000 };
const merged = {
  model: 'fake/fake-model',
  provider: { secretive: { options: { apiKey: 'global-secret' } } },
  mcp: { docs: { type: 'remote', url: 'http://docs' }, globalOnly: { type: 'local', command: ['g'] } },
};
beforeAll(async () => {
  server = await startRecordingServer((request) => {
    if (request.rawPath === '/config' && request.method === 'GET') return { json: merged };
    // A Tarnwell server that answers, refusing every MCP change.
    if (request.rawPath.startsWith('/workspace/w/mcp')) return { status: 409, json: { code: 'invalid_opencode_config', message: 'refused by the server' } };
    // One that holds a server as the editor opened it.
    if (request.rawPath === '/workspace/kept/mcp' && request.method === 'GET') return { json: { workspace: [{ name: 'echo', config: keptEcho }], global: [] } };
    return { json: {} };
  });
});
afterAll(() => server.stop());
afterEach(() => vi.unstubAllGlobals());

const projectFile = `{
  // project settings
  "model": "fake/fake-model",
  "mcp": {
    "docs": { "type": "remote", "url": "http://docs" }
  }
}`;

/** The desktop bridge with the project's configuration file held in memory. */
function desktopWithFile(initial: string | null) {
  const file = { content: initial };
  const invoke = vi.fn(async (command: string, args: Record<string, string>) => {
    if (command === 'read_opencode_config' && args.scope === 'global') return { path: '/home/opencode.json', exists: true, content: '{ "mcp": { "g": { "type": "local", "command": ["g"] } } }' };
    if (command === 'read_opencode_config') return { path: '/p/opencode.jsonc', exists: file.content !== null, content: file.content };
    if (command === 'write_opencode_config') {
      file.content = args.content;
      return { ok: true, status: 0, stdout: 'Wrote /p/opencode.jsonc', stderr: '' };
    }
    throw new Error(`unexpected ${command}`);
  });
  vi.stubGlobal('window', { __CORVINA__: { invoke, fetch: (input: RequestInfo, init?: RequestInit) => fetch(input, init) } });
  return { file, invoke };
}

const local = (): WorkspaceConnection => ({ workspace: { id: 'w', workspaceType: 'local', path: '/p' }, baseUrl: server.url, directory: '/p', auth: null });

describe('removeMcpServer without a server scope', () => {
  it('edits the project file, keeps its comments and sends nothing to OpenCode', async () => {
    const { file } = desktopWithFile(projectFile);
    const before = server.requests.length;
    await expect(removeMcpServer(local(), ' docs ')).resolves.toEqual({ removed: 'docs' });
    // the last server gone, the member goes too
    expect(file.content).toBe('{\n  // project settings\n  "model": "fake/fake-model"\n}');
    expect(file.content).toContain('// project settings');
    expect(server.requests.slice(before).filter((r) => r.method !== 'GET')).toEqual([]);
  });

  it('resolves with null for a name the project does not define', async () => {
    const { invoke } = desktopWithFile(projectFile);
    await expect(removeMcpServer(local(), 'globalOnly')).resolves.toBeNull();
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['read_opencode_config']);
  });

  it('refuses outside the desktop instead of writing the merged configuration', async () => {
    await expect(removeMcpServer(local(), 'docs')).rejects.toThrow('MCP 服务 docs 只能从本工作区自己的配置文件中移除。');
    await expect(removeMcpServer(local(), 'absent')).resolves.toBeNull();
    await expect(removeMcpServer(local(), '  ')).rejects.toThrow('MCP server name is required.');
    expect(server.requests.some((r) => r.method === 'PATCH')).toBe(false);
  });
});

describe('updateOpencodeConfig', () => {
  it('writes only changed keys into the project file and never global secrets', async () => {
    const { file } = desktopWithFile(projectFile);
    const edited = { ...structuredClone(merged), model: 'openai/gpt-5', plugin_origins: { x: 1 } };
    await updateOpencodeConfig(local(), edited);
    const written = parseJsonc(file.content!) as Record<string, unknown>;
    expect(written.model).toBe('openai/gpt-5');
    expect(written).not.toHaveProperty('provider');
    expect(written).not.toHaveProperty('plugin_origins');
    expect(file.content).not.toContain('global-secret');
  });

  it('sends only the changed keys through OpenCode outside the desktop', async () => {
    server.requests.length = 0;
    await updateOpencodeConfig(local(), { ...structuredClone(merged), share: 'disabled' });
    const patch = server.requests.find((r) => r.method === 'PATCH');
    expect(patch?.body).toEqual({ share: 'disabled' });
    await expect(updateOpencodeConfig(local(), { model: 'fake/fake-model' })).rejects.toThrow('移除 provider、mcp 需要本工作区自己的配置文件，无法通过 OpenCode 移除。');
  });
});

describe('MCP entries', () => {
  it.each([
    [{ type: 'remote', url: ' http://x ', headers: { ' A ': ' b ', c: '', d: 1 }, oauth: false, timeout: -1 }, { type: 'remote', url: 'http://x', headers: { A: 'b' }, oauth: false }],
    [{ type: 'local', command: [' npx ', '', 3, 'srv'], environment: {}, enabled: false, timeout: 5 }, { type: 'local', command: ['npx', 'srv'], enabled: false, timeout: 5 }],
    [{ type: 'remote' }, null],
    [{ type: 'local', command: [] }, null],
    [{ type: 'other' }, null],
  ])('normalizes %j', (input, expected) => {
    expect(normalizeMcpServerConfig(input)).toEqual(expected);
  });

  it('lists entries of a configuration map', () => {
    expect(mcpServersFromConfig({ ' a ': { type: 'remote', url: 'u' }, b: { type: 'x' }, '  ': { type: 'remote', url: 'u' } }, 'config.global')).toEqual([
      { name: 'a', config: { type: 'remote', url: 'u' }, source: 'config.global', stored: { type: 'remote', url: 'u' } },
    ]);
  });

  it('adds a remote server with only the set fields', async () => {
    await addMcpServer(local(), { name: 'n', type: 'remote', url: 'http://m', headers: {}, oauth: false, timeout: 0 });
    expect(server.last().rawPath).toBe('/mcp');
    expect(server.last().body).toEqual({ name: 'n', config: { type: 'remote', url: 'http://m', oauth: false } });
  });
});

describe('saveMcpServer', () => {
  const echo = { name: 'echo', type: 'local' as const, command: ['node', 'echo.mjs'], environment: { TOKEN: 's3' } };

  it('writes the server into the project file, keeping the others, then adds it to the engine', async () => {
    const { file, invoke } = desktopWithFile(projectFile);
    server.requests.length = 0;
    await expect(saveMcpServer(local(), echo)).resolves.toEqual({ connectError: null, entry: { type: 'local', command: ['node', 'echo.mjs'], environment: { TOKEN: 's3' } } });
    expect((parseJsonc(file.content!) as { mcp: unknown }).mcp).toEqual({
      docs: { type: 'remote', url: 'http://docs' },
      echo: { type: 'local', command: ['node', 'echo.mjs'], environment: { TOKEN: 's3' } },
    });
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['read_opencode_config', 'write_opencode_config', 'read_opencode_config']);
    expect(server.last().rawPath).toBe('/mcp');
    expect(server.last().body).toEqual({ name: 'echo', config: { type: 'local', command: ['node', 'echo.mjs'], environment: { TOKEN: 's3' } } });
  });

  it('adds nothing to the engine when the configuration cannot be written', async () => {
    const { invoke } = desktopWithFile(projectFile);
    invoke.mockImplementation(async (command: string) => {
      if (command === 'read_opencode_config') return { path: '/p/opencode.jsonc', exists: true, content: projectFile };
      return { ok: false, status: 1, stdout: '', stderr: 'disk full' };
    });
    server.requests.length = 0;
    await expect(saveMcpServer(local(), echo)).rejects.toThrow('disk full');
    expect(server.requests.some((r) => r.rawPath === '/mcp')).toBe(false);
  });

  it('answers a failed connection once the server is saved', async () => {
    const { file } = desktopWithFile(projectFile);
    const dead = { ...local(), baseUrl: 'http://127.0.0.1:9' };
    const answer = await saveMcpServer(dead, echo);
    expect(answer.connectError).toBeTruthy();
    expect((parseJsonc(file.content!) as { mcp: Record<string, unknown> }).mcp.echo).toBeTruthy();
  });

  it('edits a stored server in place: only the changed member differs and a switched-off server is not connected', async () => {
    const spaced = ['node', '/x/mcp dir/echo-mcp.mjs'];
    const stored = `{
  // hand-written
  "mcp": {
    "echo": {
      "type": "local",
      "command": ["node", "/x/mcp dir/echo-mcp.mjs"], // keep the space
      "enabled": false,
      "timeout": 5000
    }
  }
}`;
    const { file } = desktopWithFile(stored);
    server.requests.length = 0;
    const edit = { opened: { type: 'local', command: spaced, timeout: 5000 }, stored: { type: 'local', command: spaced, timeout: 5000 } };
    await expect(saveMcpServer(local(), { name: 'echo', type: 'local', command: spaced, timeout: 9000, edit })).resolves.toEqual({
      connectError: null,
      entry: { type: 'local', command: spaced, enabled: false, timeout: 9000 },
    });
    expect(file.content).toBe(stored.replace('5000', '9000'));
    expect(server.requests.some((r) => r.rawPath === '/mcp')).toBe(false);
  });

  it.each([
    ['in the project file', 'file'],
    ['through the Tarnwell server', 'server'],
  ])('an edit saved untouched writes nothing and connects nothing, %s', async (_, road) => {
    const stored = `{\r\n  // hand-written\r\n  "mcp": { "echo": ${JSON.stringify(keptEcho)} }\r\n}\r\n`;
    const { file, invoke } = desktopWithFile(stored);
    server.requests.length = 0;
    // What the editor opened with: what the form shows of the entry.
    const opened = { type: 'local', command: keptEcho.command, timeout: 5000 };
    const input = { name: 'echo', type: 'local' as const, command: keptEcho.command, timeout: 5000, edit: { opened, stored: keptEcho } };
    const connection = road === 'server' ? { ...local(), workspace: { id: 'kept', workspaceType: 'local' as const, path: '/p' } } : local();
    const info = road === 'server' ? { running: true, remoteAccessEnabled: false, baseUrl: server.url } : null;
    await expect(saveMcpServer(connection, input, info)).resolves.toEqual({ connectError: null, unchanged: true });
    expect(file.content).toBe(stored);
    expect(invoke.mock.calls.some((c) => c[0] === 'write_opencode_config')).toBe(false);
    expect(server.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.rawPath])).toEqual([]);
  });

  it('sends a configuration update of mcp outside the desktop before the add', async () => {
    server.requests.length = 0;
    await saveMcpServer(local(), { name: 'web', type: 'remote', url: 'http://w', oauth: false });
    const paths = server.requests.filter((r) => r.method !== 'GET').map((r) => [r.method, r.rawPath]);
    expect(paths).toEqual([
      ['PATCH', '/config'],
      ['POST', '/mcp'],
    ]);
    expect(server.requests.find((r) => r.method === 'PATCH')?.body).toEqual({ mcp: { web: { type: 'remote', url: 'http://w', oauth: false } } });
  });
});

describe('a local workspace whose Tarnwell server is not running', () => {
  const away = { running: false, remoteAccessEnabled: false, baseUrl: 'http://127.0.0.1:9' };
  const answering = () => ({ running: true, remoteAccessEnabled: false, baseUrl: server.url });

  it('lists the servers from the files', async () => {
    desktopWithFile(projectFile);
    const entries = await loadMcpEntries(local(), away);
    expect(entries.serverAway).toBe(true);
    expect(entries.workspace.map((e) => [e.name, e.config, e.source])).toEqual([['docs', { type: 'remote', url: 'http://docs' }, 'config.project']]);
    expect(entries.global.map((e) => e.name)).toEqual(['g']);
  });

  it.each([
    [
      'saves',
      (c: WorkspaceConnection) => saveMcpServer(c, { name: 'echo', type: 'local', command: ['node', 'echo.mjs'] }, away, { connectNow: false }),
      { model: 'fake/fake-model', mcp: { docs: { type: 'remote', url: 'http://docs' }, echo: { type: 'local', command: ['node', 'echo.mjs'] } } },
    ],
    ['removes', (c: WorkspaceConnection) => removeMcpServer(c, 'docs', away), { model: 'fake/fake-model' }],
  ])('%s through the project file', async (_, act, after) => {
    const { file } = desktopWithFile(projectFile);
    await act(local());
    expect(parseJsonc(file.content!)).toEqual(after);
    expect(file.content).toContain('// project settings');
  });

  // A file as a user keeps it: a byte-order mark, CRLF, comments, trailing
  // commas, an empty and a spaced variable.
  const handWritten = `\ufeff${[
    '{',
    '  // hand-written',
    '  "mcp": {',
    '    "echo": {',
    '      "type": "local",',
    '      "command": ["node", "echo.mjs"],',
    '      "environment": {',
    '        "MODE": "fast", // how it runs',
    '        // left empty on purpose',
    '        "DEBUG": "",',
    '        "PAD": "  spaced  ",',
    '      },',
    '    },',
    '    "docs": { "type": "remote", "url": "http://docs" },',
    '  },',
    '}',
    '',
  ].join('\r\n')}`;

  it('an edit of one variable in the editor changes only its value in the file', async () => {
    const { file } = desktopWithFile(handWritten);
    const entry = (await loadMcpEntries(local(), away)).workspace.find((e) => e.name === 'echo')!;
    const opened = formFromEntry(entry);
    expect(opened.environment.map((row) => [row.key, row.value])).toEqual([
      ['MODE', 'fast'],
      ['DEBUG', ''],
      ['PAD', '  spaced  '],
    ]);
    const edited = { ...opened, environment: opened.environment.map((row) => (row.key === 'MODE' ? { ...row, value: 'slow' } : row)) };
    await saveMcpServer(local(), editPayload(entry, opened, edited, false), away, { connectNow: false });
    expect(file.content).toBe(handWritten.replace('"fast"', '"slow"'));
  });

  // A command list written over lines, with a comment inside and a trailing
  // comma: the editor's edit of one argument changes that argument only, and
  // its undo gives the file back byte for byte.
  it('an edit of one command argument and its undo touch that argument only', async () => {
    const listed = `\ufeff{\r\n  "mcp": {\r\n    "echo": {\r\n      "type": "local",\r\n      "command": [\r\n        "node",\r\n        // the script\r\n        "echo.mjs",\r\n      ],\r\n    },\r\n  },\r\n}\r\n`;
    const { file } = desktopWithFile(listed);
    const edit = async (from: string, to: string) => {
      const entry = (await loadMcpEntries(local(), away)).workspace.find((e) => e.name === 'echo')!;
      const opened = formFromEntry(entry);
      expect(opened.command).toBe(`node ${from}`);
      await saveMcpServer(local(), editPayload(entry, opened, { ...opened, command: `node ${to}` }, false), away, { connectNow: false });
    };
    await edit('echo.mjs', 'echo2.mjs');
    expect(file.content).toBe(listed.replace('"echo.mjs"', '"echo2.mjs"'));
    await edit('echo2.mjs', 'echo.mjs');
    expect(file.content).toBe(listed);
  });

  // Another program edits the file while the editor is open on `echo`: an
  // edit of a member it changed too saves nothing and names the member; one
  // of another member keeps the other program's change; overwriting is the
  // user's choice.
  describe('a file changed by another program while the editor is open', () => {
    const cases: Array<[string, [string, string], (f: ReturnType<typeof formFromEntry>) => Partial<ReturnType<typeof formFromEntry>>, string[] | null, [string, string][]]> = [
      ['the same command argument', ['"echo.mjs"', '"other.mjs"'], (f) => ({ command: `${f.command} --mine` }), ['command'], []],
      ['the same variable', ['"fast", // how', '"theirs", // how'], (f) => ({ environment: f.environment.map((row) => (row.key === 'MODE' ? { ...row, value: 'mine' } : row)) }), ['environment.MODE'], []],
      ['another member', ['"echo.mjs"', '"other.mjs"'], (f) => ({ environment: f.environment.map((row) => (row.key === 'MODE' ? { ...row, value: 'mine' } : row)) }), null, [['"fast"', '"mine"']]],
      ['another variable', ['"  spaced  "', '"theirs"'], (f) => ({ environment: f.environment.map((row) => (row.key === 'MODE' ? { ...row, value: 'mine' } : row)) }), null, [['"fast"', '"mine"']]],
      ['the same change on both sides', ['"echo.mjs"]', '"echo.mjs", "--mine"]'], (f) => ({ command: `${f.command} --mine` }), null, []],
    ];
    it.each(cases)('%s', async (_, [from, to], change, conflict, applied) => {
      const { file } = desktopWithFile(handWritten);
      const entry = (await loadMcpEntries(local(), away)).workspace.find((e) => e.name === 'echo')!;
      const opened = formFromEntry(entry);
      const theirs = handWritten.replace(from, to);
      file.content = theirs;
      const payload = editPayload(entry, opened, { ...opened, ...change(opened) }, false);
      const saving = saveMcpServer(local(), payload, away, { connectNow: false });
      if (conflict) {
        await expect(saving).rejects.toMatchObject({ name: 'McpEditConflict', members: conflict });
        expect(file.content).toBe(theirs);
        // The user's choice to overwrite writes the edit over the file as it is now.
        await saveMcpServer(local(), { ...payload, edit: { ...payload.edit!, overwrite: true } }, away, { connectNow: false });
        expect(parseJsonc(file.content!)).toMatchObject({ mcp: { echo: mcpConfigOfForm(payload) } });
        return;
      }
      await saving;
      expect(file.content).toBe(applied.reduce((text, [a, b]) => text.replace(a, b), theirs));
    });
    const mcpConfigOfForm = (payload: { command?: string[]; environment?: Record<string, string> }) => ({ command: payload.command, environment: payload.environment });

    it('a server removed meanwhile is not brought back unasked; renamed in the editor it is a new one', async () => {
      const { file } = desktopWithFile(handWritten);
      const entry = (await loadMcpEntries(local(), away)).workspace.find((e) => e.name === 'echo')!;
      const opened = formFromEntry(entry);
      const theirs = handWritten.replace(/    "echo": \{[\s\S]*?\r\n    \},\r\n/, '');
      expect(theirs).not.toContain('echo.mjs');
      file.content = theirs;
      const edited = { ...opened, timeout: '700' };
      await expect(saveMcpServer(local(), editPayload(entry, opened, edited, false, true), away, { connectNow: false })).rejects.toMatchObject({ name: 'McpEditConflict', stored: null });
      expect(file.content).toBe(theirs);
      await saveMcpServer(local(), editPayload(entry, opened, { ...edited, name: 'echo2' }, false, true), away, { connectNow: false });
      expect(parseJsonc(file.content!)).toMatchObject({ mcp: { echo2: { command: ['node', 'echo.mjs'], timeout: 700 } } });
    });
  });

  it('a removal keeps the trailing comma of the server before it', async () => {
    const { file } = desktopWithFile(handWritten);
    await removeMcpServer(local(), 'docs', away);
    expect(file.content).toBe(handWritten.replace('    "docs": { "type": "remote", "url": "http://docs" },\r\n', ''));
  });

  // opencode.json and opencode.jsonc side by side, as a user keeps them:
  // OpenCode merges both, so every server of each is listed with its file,
  // and an edit or a removal goes to the file the server lives in.
  describe('with both top files', () => {
    const json = '\ufeff{\r\n  // team servers\r\n  "mcp": {\r\n    "gh": { "type": "remote", "url": "http://gh" },\r\n    "both": { "type": "local", "command": ["old"], "timeout": 9 },\r\n  },\r\n}\r\n';
    const jsonc = '{\n  // seeded\n  "model": "fake/fake-model",\n  "mcp": {\n    "both": { "type": "local", "command": ["new"] }, // mine wins\n    "echo": { "type": "local", "command": ["node", "echo.mjs"] }\n  }\n}\n';
    function desktopWithTwoFiles() {
      const files: Record<string, string> = { 'opencode.json': json, 'opencode.jsonc': jsonc };
      const invoke = vi.fn(async (command: string, args: Record<string, string>) => {
        if (command === 'read_opencode_config' && args.scope === 'global') return { path: '/home/opencode.json', exists: false, content: null };
        const name = args.file ?? 'opencode.jsonc';
        if (command === 'read_opencode_config') return { path: `/p/${name}`, exists: true, content: files[name], files: ['opencode.json', 'opencode.jsonc'] };
        if (command === 'write_opencode_config') {
          files[name] = args.content!;
          return { ok: true, status: 0, stdout: '', stderr: '' };
        }
        throw new Error(`unexpected ${command}`);
      });
      vi.stubGlobal('window', { __CORVINA__: { invoke, fetch: (input: RequestInfo, init?: RequestInit) => fetch(input, init) } });
      return files;
    }

    it('lists every server OpenCode merges, each with the file it lives in', async () => {
      desktopWithTwoFiles();
      const entries = await loadMcpEntries(local(), away);
      expect(entries.workspace.map((e) => [e.name, e.file, e.config])).toEqual([
        ['gh', 'opencode.json', { type: 'remote', url: 'http://gh' }],
        ['both', 'opencode.jsonc', { type: 'local', command: ['new'], timeout: 9 }],
        ['echo', 'opencode.jsonc', { type: 'local', command: ['node', 'echo.mjs'] }],
      ]);
    });

    it('an edit goes to the file of the server, the other file keeps its bytes', async () => {
      const files = desktopWithTwoFiles();
      const entry = (await loadMcpEntries(local(), away)).workspace.find((e) => e.name === 'gh')!;
      const opened = formFromEntry(entry);
      await saveMcpServer(local(), editPayload(entry, opened, { ...opened, url: 'http://gh2' }, false), away, { connectNow: false });
      expect(files['opencode.json']).toBe(json.replace('http://gh"', 'http://gh2"'));
      expect(files['opencode.jsonc']).toBe(jsonc);
    });

    it('a new server goes to the preferred file', async () => {
      const files = desktopWithTwoFiles();
      await saveMcpServer(local(), { name: 'web', type: 'remote', url: 'http://w' }, away, { connectNow: false });
      expect(files['opencode.json']).toBe(json);
      expect(parseJsonc(files['opencode.jsonc']!)).toMatchObject({ mcp: { web: { type: 'remote', url: 'http://w' } } });
    });

    it('a removal takes the server out of every file holding it', async () => {
      const files = desktopWithTwoFiles();
      await removeMcpServer(local(), 'both', away);
      expect(files['opencode.json']).toBe(json.replace('    "both": { "type": "local", "command": ["old"], "timeout": 9 },\r\n', ''));
      expect(files['opencode.jsonc']).toBe(jsonc.replace('    "both": { "type": "local", "command": ["new"] }, // mine wins\n', ''));
      expect((await loadMcpEntries(local(), away)).workspace.map((e) => e.name)).toEqual(['gh', 'echo']);
    });
  });

  it('leaves the file alone when the server answers with a refusal', async () => {
    const { file } = desktopWithFile(projectFile);
    await expect(saveMcpServer(local(), { name: 'echo', type: 'local', command: ['x'] }, answering(), { connectNow: false })).rejects.toThrow('refused by the server');
    await expect(removeMcpServer(local(), 'docs', answering())).rejects.toThrow('refused by the server');
    await expect(loadMcpEntries(local(), answering())).rejects.toThrow('refused by the server');
    expect(file.content).toBe(projectFile);
  });

  it('says in Chinese that nothing was saved when there is no file to write', async () => {
    desktopWithFile(projectFile);
    const remote: WorkspaceConnection = { workspace: { id: 'w', workspaceType: 'remote', remoteType: 'tarnwell', baseUrl: 'http://127.0.0.1:9', tarnwellWorkspaceId: 'w' }, baseUrl: server.url, directory: '/p', auth: null };
    await expect(saveMcpServer(remote, { name: 'web', type: 'remote', url: 'http://w' }, null)).rejects.toThrow(/^无法连接 Tarnwell 服务.*MCP 服务 web 没有保存。$/);
  });
});
