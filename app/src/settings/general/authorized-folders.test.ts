import { describe, expect, it, vi } from 'vitest';

import type { ServerScope } from '@/clients/server/scope';
import { authorizedFoldersPatch, NO_WRITABLE_SCOPE_FOLDERS, normalizeFolderPath, preservedEntriesText, readAuthorizedFolders, saveAuthorizedFolders } from './authorized-folders';

describe('normalizeFolderPath', () => {
  it.each([
    ['  ', ''],
    ['/home/ada/data/', '/home/ada/data'],
    ['/home/ada/data/**', '/home/ada/data'],
    ['D:\\data\\*', 'D:/data'],
    ['\\\\?\\C:\\work\\', 'C:/work'],
    ['\\\\?\\UNC\\server\\share', '//server/share'],
    ['/', '/'],
    ['/*', '/'],
    ['C:\\', 'C:'],
  ])('%j -> %j', (input, want) => {
    expect(normalizeFolderPath(input)).toBe(want);
  });
});

describe('readAuthorizedFolders', () => {
  it('takes allowed "<folder>/*" keys as folders and keeps every other entry hidden', () => {
    const config = {
      permission: {
        bash: 'ask',
        external_directory: { 'D:/data/*': 'allow', '/tmp/x': 'deny', 'D:\\data\\*': 'allow', '/*': 'allow', '/srv/a/*': 'allow', '/srv/a//*': 'allow', '/opt/*': 'ask' },
      },
    };
    expect(readAuthorizedFolders(config)).toEqual({
      folders: ['D:/data', '/', '/srv/a'],
      hiddenEntries: { '/tmp/x': 'deny', 'D:\\data\\*': 'allow', '/opt/*': 'ask' },
    });
  });

  it.each([null, 'x', { permission: 'allow' }, { permission: { external_directory: ['a'] } }])('%j has no folders', (config) => {
    expect(readAuthorizedFolders(config)).toEqual({ folders: [], hiddenEntries: {} });
  });
});

describe('authorizedFoldersPatch', () => {
  const stored = { model: 'm', permission: { bash: 'ask', external_directory: { 'D:/data/*': 'allow', '/tmp/x': 'deny' } } };

  it.each<[string, string[], unknown]>([
    ['removing D:/data keeps the deny rule and the other rules', [], { permission: { bash: 'ask', external_directory: { '/tmp/x': 'deny' } } }],
    ['adding a folder keeps the old ones', ['D:/data', '/srv'], { permission: { bash: 'ask', external_directory: { '/tmp/x': 'deny', 'D:/data/*': 'allow', '/srv/*': 'allow' } } }],
    ['the root folder is "/*"', ['/'], { permission: { bash: 'ask', external_directory: { '/tmp/x': 'deny', '/*': 'allow' } } }],
  ])('%s', (_name, folders, want) => {
    const { hiddenEntries } = readAuthorizedFolders(stored);
    expect(authorizedFoldersPatch(stored, hiddenEntries, folders)).toEqual(want);
  });

  it('removing the last folder sends the permission object without external_directory', () => {
    const config = { permission: { external_directory: { '/srv/*': 'allow' } } };
    expect(authorizedFoldersPatch(config, {}, [])).toEqual({ permission: {} });
  });
});

describe('saveAuthorizedFolders', () => {
  it('refuses without a writable scope and sends nothing', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    await expect(saveAuthorizedFolders(null, null, {}, ['/x'], async () => null)).rejects.toThrow(NO_WRITABLE_SCOPE_FOLDERS);
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });

  it('patches the scope workspace with the rebuilt permission object', async () => {
    const seen: { url: string; method: string; body: unknown }[] = [];
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      seen.push({ url: String(input), method: init?.method ?? 'GET', body: JSON.parse(String(init?.body)) });
      return new Response('{}', { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const scope: ServerScope = { baseUrl: 'http://127.0.0.1:9', token: 't', workspaceId: 'ws_1', source: 'local' };
    await saveAuthorizedFolders(null, null, { permission: { external_directory: { '/a/*': 'allow', '/b': 'deny' } } }, [], async () => scope);
    expect(seen).toEqual([{ url: 'http://127.0.0.1:9/workspace/ws_1/config', method: 'PATCH', body: { opencode: { permission: { external_directory: { '/b': 'deny' } } } } }]);
    fetchSpy.mockRestore();
  });
});

describe('preservedEntriesText', () => {
  it.each([
    ['授权文件夹已更新。', 0, '授权文件夹已更新。'],
    ['授权文件夹已更新。', 1, '授权文件夹已更新。已保留 1 条非文件夹的权限设置。'],
    ['', 2, '已保留 2 条非文件夹的权限设置。'],
  ])('%j with %d hidden', (message, count, want) => {
    expect(preservedEntriesText(message, count)).toBe(want);
  });
});
