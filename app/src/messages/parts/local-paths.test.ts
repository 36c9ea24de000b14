import { describe, expect, it } from 'vitest';

import { isLocalFilePath, localPathOfInlineCode, resolveOutboxPaths, workspaceRootOf } from './local-paths';
import type { WorkspaceConnection } from '@/clients/workspace-connection';

describe('localPathOfInlineCode', () => {
  it.each([
    ['C:\\proj\\src\\main.ts:12', 'C:/proj/src/main.ts', 'main.ts'],
    ['"/home/ana/notes.md:3:7"', '/home/ana/notes.md', 'notes.md'],
    ['`~/docs/plan.txt`', '~/docs/plan.txt', 'plan.txt'],
    ['\u201c/tmp/out/\u201d', '/tmp/out', 'out'],
    ['file:///home/ana/My%20File.md', '/home/ana/My File.md', 'My File.md'],
    ['\\\\server\\share\\doc.pdf', '//server/share/doc.pdf', 'doc.pdf'],
    ['/srv/app/index.html?x=1#top', '/srv/app/index.html', 'index.html'],
  ])('%s is the local path %s labelled %s', (code, path, label) => {
    expect(localPathOfInlineCode(code)).toEqual({ path, label });
  });

  it.each(['npm run build', 'src/main.ts', '', '/', '"/a\n/b"', 'x'])('%j stays code', (code) => {
    expect(localPathOfInlineCode(code)).toBeNull();
  });

  it('accepts raw Windows paths as local', () => {
    expect(isLocalFilePath('D:\\work')).toBe(true);
    expect(isLocalFilePath('work/D')).toBe(false);
  });
});

describe('resolveOutboxPaths', () => {
  it.each([
    ['outbox/report.md', 'D:\\work\\app', ['D:\\work\\app\\outbox\\report.md', 'D:\\work\\app\\.opencode\\tarnwell\\outbox\\report.md']],
    ['tarnwell/outbox/a/b.png', '/home/ana/ws/', ['/home/ana/ws/tarnwell/outbox/a/b.png', '/home/ana/ws/.opencode/tarnwell/outbox/a/b.png']],
    ['notes.md', '/ws', ['/ws/notes.md', '/ws/.opencode/tarnwell/outbox/notes.md']],
    ['.opencode/x.md', '/ws', ['/ws/.opencode/x.md']],
    ['/abs/file.md:4', '/ws', ['/abs/file.md']],
    ['C:\\abs\\file.md', null, ['C:/abs/file.md']],
    ['notes.md', null, []],
    ['  ', '/ws', []],
    ['~/out/a.md', '/ws', ['~/out/a.md']],
    ['file:///ws/a%20b.md', '/ws', ['/ws/a b.md']],
    ['outbox\\deck.pdf', 'C:\\w', ['C:\\w\\outbox\\deck.pdf', 'C:\\w\\.opencode\\tarnwell\\outbox\\deck.pdf']],
  ])('%s under %s', (path, root, expected) => {
    expect(resolveOutboxPaths(path, root)).toEqual(expected);
  });
});

describe('workspaceRootOf', () => {
  const connection = (workspace: object, directory: string | null = null) => ({ workspace, directory, baseUrl: '', auth: null }) as unknown as WorkspaceConnection;
  it.each([
    [connection({ id: 'a', workspaceType: 'local', path: ' /ws ' }), '/ws'],
    [connection({ id: 'b', workspaceType: 'remote', path: '/ws', directory: '/srv' }, '/srv'), null],
    [null, null],
  ])('root %#', (config, root) => {
    expect(workspaceRootOf(config)).toBe(root);
  });
});
