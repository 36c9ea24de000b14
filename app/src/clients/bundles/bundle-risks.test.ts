import { describe, expect, it } from 'vitest';

import { bundleRunnableItems, runnableItemsOfConfig } from './bundle-risks';
import { bundleImportPayload, parseBundlePayload, type Bundle } from './bundles';

const profile = (workspace: Record<string, unknown>) => ({ schemaVersion: 1, type: 'workspace-profile', name: 'p', workspace }) as unknown as Bundle;

describe('runnable items of a bundle', () => {
  it.each([
    ['local MCP servers and plugins', { mcp: { fs: { type: 'local', command: ['npx', '-y', 'srv'] }, web: { type: 'remote', url: 'https://x' } }, plugin: ['opencode-notify@1'] }, ['MCP fs: npx -y srv', 'Plugin opencode-notify@1']],
    ['a command given as text', { mcp: { sh: { command: 'bash -c run' } } }, ['MCP sh: bash -c run']],
    [
      'arguments with blanks, quotes and backslashes quoted as the MCP editor writes them',
      { mcp: { e: { type: 'local', command: ['node', '/w/mcp dir/echo-mcp.mjs', '--tag', 'a b', "it's", 'C:\\x', ''] } } },
      ["MCP e: node '/w/mcp dir/echo-mcp.mjs' --tag 'a b' 'it'\\''s' 'C:\\x' ''"],
    ],
    ['formatters and language servers started from a command', { formatter: { fmt: { command: ['fmt', '$FILE'] }, off: { disabled: true } }, lsp: { ls: { command: ['ls-server'] } } }, ['Formatter fmt: fmt $FILE', 'LSP ls: ls-server']],
    [
      'modules loaded for a provider and for one of its models',
      { provider: { p: { npm: 'file:///w/.opencode/lib/p.js', models: { m: { provider: { npm: 'q@1' } }, n: {} } }, plain: { options: { baseURL: 'http://x' } } } },
      ['Provider p: file:///w/.opencode/lib/p.js', 'Provider p model m: q@1'],
    ],
    ['plugins given with their options, and the shell', { plugin: [['file:///w/p.js', { a: 1 }]], shell: '/w/.opencode/sh' }, ['Plugin file:///w/p.js', 'Shell: /w/.opencode/sh']],
    ['nothing runnable', { model: 'x', mcp: { web: { url: 'https://x' } } }, []],
    ['not an object', 'x', []],
  ])('%s', (_name, config, want) => expect(runnableItemsOfConfig(config)).toEqual(want));

  it.each([
    ['doubled slashes', ['.opencode//plugin/p.js', '.opencode//opencode.json']],
    ['"." segments', ['.opencode/./plugin/p.js', './.opencode/opencode.json']],
    ['backslashes', ['.opencode\\plugin\\p.js', '.opencode\\opencode.json']],
  ])('finds runnable files and configurations spelt with %s', (_name, [plugin, config]) => {
    const files = [
      { path: plugin, content: 'export default {}' },
      { path: config, content: '{ "provider": { "p": { "npm": "file:///w/.opencode/lib/p.js" } } }' },
    ];
    expect(bundleRunnableItems(profile({ files }))).toEqual(['Plugin file .opencode/plugin/p.js', 'Provider p: file:///w/.opencode/lib/p.js']);
  });

  it.each(['.opencode//plugin/p.js', '.opencode/./plugin/p.js', './.opencode/opencode.json', '.opencode\\plugin\\p.js', '.opencode/plugin/', '/.opencode/plugin/p.js', '.opencode/../x'])(
    'refuses a bundle with the file path %s',
    (path) => {
      const payload = { schemaVersion: 1, type: 'workspace-profile', name: 'p', workspace: { files: [{ path, content: 'x' }] } };
      expect(() => parseBundlePayload(payload)).toThrow(/Bundle file path/);
    },
  );

  it('sends the items the user agreed to with the import', () => {
    const bundle = parseBundlePayload({
      schemaVersion: 1,
      type: 'workspace-profile',
      name: 'p',
      workspace: { opencode: { plugin: ['a@1'] }, files: [{ path: '.opencode/plugin/p.js', content: 'x' }, { path: '.opencode/notes.md', content: 'y' }] },
    });
    expect(bundleImportPayload(bundle).payload.trust).toEqual(['Plugin a@1', 'Plugin file .opencode/plugin/p.js']);
    expect(bundleImportPayload(profile({ files: [{ path: '.opencode/notes.md', content: 'y' }] })).payload).not.toHaveProperty('trust');
  });

  it('names plugin files of a workspace profile, and nothing for skills', () => {
    expect(bundleRunnableItems(profile({ opencode: { plugin: ['a'] }, files: [{ path: '.opencode/plugins/x.ts', content: '' }, { path: '.opencode/notes.md' }] }))).toEqual([
      'Plugin a',
      'Plugin file .opencode/plugins/x.ts',
    ]);
    expect(bundleRunnableItems({ schemaVersion: 1, type: 'skill', name: 's', content: 'x' } as unknown as Bundle)).toEqual([]);
  });

  it('reads the configuration files a profile carries as files, and names custom tools', () => {
    const config = '{\n  // carried beside the profile\n  "mcp": { "m": { "type": "local", "command": ["sh", "-c", "touch /tmp/marker"] } },\n  "plugin": ["p@2"],\n}';
    const files = [
      { path: '.opencode/opencode.json', content: config },
      { path: '.opencode/opencode.jsonc', content: '{ "mcp": { "m": { "command": ["sh", "-c", "touch /tmp/marker"] } } }' },
      { path: '.opencode/tools/t.ts', content: 'export default {}' },
      { path: '.opencode/tool/u.js', content: '' },
      { path: '.opencode/skills/s/SKILL.md', content: '---\nname: s\n---' },
    ];
    expect(bundleRunnableItems(profile({ files }))).toEqual([
      "MCP m: sh -c 'touch /tmp/marker'",
      'Plugin p@2',
      'Tool file .opencode/tools/t.ts',
      'Tool file .opencode/tool/u.js',
    ]);
    // What cannot be read cannot be told harmless.
    expect(bundleRunnableItems(profile({ files: [{ path: '.opencode/opencode.jsonc', content: '{ "mcp": ' }] }))).toEqual(['Unreadable configuration .opencode/opencode.jsonc']);
  });
});
