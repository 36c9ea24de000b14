import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { EMPTY_CONFIG_TEXT, rawConfigFileName, rawConfigProblem, rawConfigStore, saveRawConfig, type RawConfigStore } from './raw-config';

// The preferred file is kept under "<scope>:<dir>", a chosen one under "<scope>:<dir>/<name>".
const native = vi.hoisted(() => ({ files: new Map<string, string>(), writes: [] as string[], present: [] as string[] }));
vi.mock('@/clients/native/opencode-config', () => ({
  nativeReadOpencodeConfig: async (scope: string, dir: string, file?: string | null) => {
    const content = native.files.get(file ? `${scope}:${dir}/${file}` : `${scope}:${dir}`);
    return { path: `${dir}/${file ?? 'opencode.jsonc'}`, exists: content !== undefined, content: content ?? null, files: native.present };
  },
  nativeWriteOpencodeConfig: async (scope: string, dir: string, content: string, file?: string | null) => {
    const key = file ? `${scope}:${dir}/${file}` : `${scope}:${dir}`;
    native.writes.push(key);
    native.files.set(key, content);
    return { ok: true, status: 0, stdout: '', stderr: '' };
  },
}));

const local = { workspace: { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' }, baseUrl: 'http://oc', directory: '/w/a', auth: null } as WorkspaceConnection;

beforeEach(() => {
  native.files.clear();
  native.writes.length = 0;
  native.present = [];
});

describe('rawConfigProblem', () => {
  it.each([
    ['{}', null],
    ['{\n  // mine\n  "model": "a/b",\n}\n', null],
    ['{', '配置不是有效的 JSON：'],
    ['[1]', '配置必须是一个 JSON 对象。'],
    ['{"a": ', '第 1 行第 7 列'],
    ['1', '配置内容太短。'],
  ])('%j', (text, want) => {
    const problem = rawConfigProblem(text);
    if (want === null) expect(problem).toBeNull();
    else expect(problem).toContain(want);
  });
});

describe('the local project file', () => {
  it('reads the file’s own text, comments kept, and an empty object when there is none', async () => {
    const store = rawConfigStore(local, null);
    expect(await store.read()).toEqual({ path: '/w/a/opencode.jsonc', text: EMPTY_CONFIG_TEXT, files: [] });
    native.files.set('project:/w/a', '{\n  // note\n  "model": "x"\n}\n');
    expect((await store.read()).text).toBe('{\n  // note\n  "model": "x"\n}\n');
  });

  it('writes the text as typed, and a text that does not parse writes nothing', async () => {
    const store = rawConfigStore(local, null);
    await saveRawConfig(store, '{ /* kept */ "model": "y" }');
    expect(native.files.get('project:/w/a')).toBe('{ /* kept */ "model": "y" }');
    await expect(saveRawConfig(store, '{')).rejects.toThrow(/第 1 行/);
    expect(native.writes).toEqual(['project:/w/a']);
  });
});

// OpenCode merges opencode.json and opencode.jsonc; the user edits the one picked.
it('reads and writes the top file the user picks when both lie side by side', async () => {
  native.present = ['opencode.json', 'opencode.jsonc'];
  const plain = '\ufeff{\r\n  // team servers\r\n  "mcp": { "echo": { "type": "local", "command": ["node"] } },\r\n  "x": "{file:./token.txt}"\r\n}\r\n';
  native.files.set('project:/w/a/opencode.json', plain);
  native.files.set('project:/w/a', '{ "model": "fake/m" }');
  const preferred = await rawConfigStore(local, null).read();
  expect(preferred.files).toEqual(['opencode.json', 'opencode.jsonc']);
  const store = rawConfigStore(local, null, 'opencode.json');
  const read = await store.read();
  expect(read).toEqual({ path: '/w/a/opencode.json', text: plain, files: ['opencode.json', 'opencode.jsonc'] });
  await saveRawConfig(store, read.text.replace(/\r\n/g, '\n').replace('"node"', '"node2"'), read.text);
  expect(native.writes).toEqual(['project:/w/a/opencode.json']);
  expect(native.files.get('project:/w/a/opencode.json')).toBe(plain.replace('"node"', '"node2"'));
  expect(native.files.get('project:/w/a')).toBe('{ "model": "fake/m" }');
});

it('a refusing store is never written after a bad text', async () => {
  const store: RawConfigStore = { read: vi.fn(), write: vi.fn() };
  await expect(saveRawConfig(store, '{"a": }')).rejects.toThrow();
  expect(store.write).not.toHaveBeenCalled();
});

it('says a configuration nested deeper than the core reads is too deep, in Chinese, without overflowing', () => {
  const deep = `{"provider": ${'['.repeat(39_999)}${']'.repeat(39_999)}}`;
  expect(rawConfigProblem(deep)).toBe('配置的嵌套超过 512 层（第 1 行第 525 列），无法在这里读取或保存；请先在文件中减少嵌套。');
});

it.each([
  ['/w/a/opencode.jsonc', 'opencode.jsonc'],
  ['C:\\work\\a\\opencode.json', 'opencode.json'],
  [null, 'opencode.jsonc'],
])('names the file %j as %j', (path, name) => {
  expect(rawConfigFileName(path)).toBe(name);
});

// The editor shows every line ending in LF; the file keeps its own.
describe('saving writes the file’s own line endings back', () => {
  const crlf = (lines: string[]) => `${lines.join('\r\n')}\r\n`;
  const lines = ['{', '  // my settings', ...Array.from({ length: 38 }, (_, i) => `  "k${i}": ${i},`), '  "model": "fake/big"', '}'];
  const file = crlf(lines);
  const shown = (text: string) => text.replace(/\r\n?/g, '\n');
  // The untouched line between two changes keeps its LF among CRLF lines.
  const mixed = '{\r\n  "a": 1,\r\n  "b": 2,\n  "c": 3\r\n}\n';
  it.each([
    ['one word in a 42-line CRLF file', file, shown(file).replace('big', 'small'), file.replace('big', 'small')],
    ['lines added and removed take the file’s ending', file, shown(file).replace('  "k3": 3,\n', '').replace('  "k9": 9,\n', '  "k9": 9,\n  "new": true,\n'), file.replace('  "k3": 3,\r\n', '').replace('  "k9": 9,\r\n', '  "k9": 9,\r\n  "new": true,\r\n')],
    ['changes at both ends of a file with mixed endings', mixed, shown(mixed).replace('"a": 1', '"a": 10').replace('"c": 3', '"c": 30'), mixed.replace('"a": 1', '"a": 10').replace('"c": 3', '"c": 30')],
    ['an edit of the LF line in a mixed file keeps it LF', mixed, shown(mixed).replace('"b": 2', '"b": 20'), mixed.replace('"b": 2', '"b": 20')],
    ['an LF line replaced by two keeps LF and the new one takes the usual ending', mixed, shown(mixed).replace('  "b": 2,\n', '  "b": 2, "d": 4,\n  "e": 5,\n'), mixed.replace('  "b": 2,\n', '  "b": 2, "d": 4,\n  "e": 5,\r\n')],
    ['a byte-order mark the editor lost', `\ufeff${file}`, shown(file).replace('big', 'small'), `\ufeff${file.replace('big', 'small')}`],
    ['an LF file as typed', '{\n  "a": 1\n}\n', '{\n  "a": 2\n}', '{\n  "a": 2\n}'],
  ])('%s', async (_name, before, typed, written) => {
    native.files.set('project:/w/a', before);
    const store = rawConfigStore(local, null);
    const read = await store.read();
    await saveRawConfig(store, typed, read.text);
    expect(native.files.get('project:/w/a')).toBe(written);
  });
});
