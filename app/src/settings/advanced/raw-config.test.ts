import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { EMPTY_CONFIG_TEXT, rawConfigProblem, rawConfigStore, saveRawConfig, type RawConfigStore } from './raw-config';

const native = vi.hoisted(() => ({ files: new Map<string, string>(), writes: [] as string[] }));
vi.mock('@/clients/native/opencode-config', () => ({
  nativeReadOpencodeConfig: async (scope: string, dir: string) => {
    const content = native.files.get(`${scope}:${dir}`);
    return { path: `${dir}/opencode.jsonc`, exists: content !== undefined, content: content ?? null };
  },
  nativeWriteOpencodeConfig: async (scope: string, dir: string, content: string) => {
    native.writes.push(`${scope}:${dir}`);
    native.files.set(`${scope}:${dir}`, content);
    return { ok: true, status: 0, stdout: '', stderr: '' };
  },
}));

const local = { workspace: { id: 'a', name: 'a', path: '/w/a', workspaceType: 'local' }, baseUrl: 'http://oc', directory: '/w/a', auth: null } as WorkspaceConnection;

beforeEach(() => {
  native.files.clear();
  native.writes.length = 0;
});

describe('rawConfigProblem', () => {
  it.each([
    ['{}', null],
    ['{\n  // mine\n  "model": "a/b",\n}\n', null],
    ['{', '配置不是有效的 JSON：'],
    ['[1]', '配置必须是一个 JSON 对象。'],
    ['{"a": ', 'at position'],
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
    expect(await store.read()).toEqual({ path: '/w/a/opencode.jsonc', text: EMPTY_CONFIG_TEXT });
    native.files.set('project:/w/a', '{\n  // note\n  "model": "x"\n}\n');
    expect((await store.read()).text).toBe('{\n  // note\n  "model": "x"\n}\n');
  });

  it('writes the text as typed, and a text that does not parse writes nothing', async () => {
    const store = rawConfigStore(local, null);
    await saveRawConfig(store, '{ /* kept */ "model": "y" }');
    expect(native.files.get('project:/w/a')).toBe('{ /* kept */ "model": "y" }');
    await expect(saveRawConfig(store, '{')).rejects.toThrow(/position/);
    expect(native.writes).toEqual(['project:/w/a']);
  });
});

it('a refusing store is never written after a bad text', async () => {
  const store: RawConfigStore = { read: vi.fn(), write: vi.fn() };
  await expect(saveRawConfig(store, '{"a": }')).rejects.toThrow();
  expect(store.write).not.toHaveBeenCalled();
});
