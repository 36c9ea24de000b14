import { describe, expect, it } from 'vitest';

import { bundleRunnableItems, runnableItemsOfConfig } from './bundle-risks';
import type { Bundle } from './bundles';

const profile = (workspace: Record<string, unknown>) => ({ schemaVersion: 1, type: 'workspace-profile', name: 'p', workspace }) as unknown as Bundle;

describe('runnable items of a bundle', () => {
  it.each([
    ['local MCP servers and plugins', { mcp: { fs: { type: 'local', command: ['npx', '-y', 'srv'] }, web: { type: 'remote', url: 'https://x' } }, plugin: ['opencode-notify@1'] }, ['MCP fs: npx -y srv', 'Plugin opencode-notify@1']],
    ['a command given as text', { mcp: { sh: { command: 'bash -c run' } } }, ['MCP sh: bash -c run']],
    ['nothing runnable', { model: 'x', mcp: { web: { url: 'https://x' } } }, []],
    ['not an object', 'x', []],
  ])('%s', (_name, config, want) => expect(runnableItemsOfConfig(config)).toEqual(want));

  it('names plugin files of a workspace profile, and nothing for skills', () => {
    expect(bundleRunnableItems(profile({ opencode: { plugin: ['a'] }, files: [{ path: '.opencode/plugins/x.ts', content: '' }, { path: '.opencode/notes.md' }] }))).toEqual([
      'Plugin a',
      'Plugin file .opencode/plugins/x.ts',
    ]);
    expect(bundleRunnableItems({ schemaVersion: 1, type: 'skill', name: 's', content: 'x' } as unknown as Bundle)).toEqual([]);
  });
});
