import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import type { MessagePart, SessionMessage } from '@/clients/prompts/messages';
import { nextRecentFiles, normalizeReferencedPath, recentFilesFromMessages, useRecentFiles } from './recent-files';

const message = (id: string, parts: MessagePart[]): SessionMessage => ({ info: { id, role: 'assistant' }, parts });
const file = (url: string, source?: unknown): MessagePart => ({ type: 'file', url, mime: 'text/plain', ...(source ? { source } : {}) });

describe('normalizeReferencedPath', () => {
  it.each([
    ['  src/app.ts:12:3 ', 'src/app.ts'],
    ['src/app.ts:12', 'src/app.ts'],
    ['src/app.ts?raw#top', 'src/app.ts'],
    ['src/app.ts:4?x=1', 'src/app.ts'],
    ['.\\src\\lib\\', 'src/lib'],
    ['./././a.md', 'a.md'],
    ['/abs/dir///', '/abs/dir'],
    ['   ', ''],
  ])('%j -> %j', (raw, want) => {
    expect(normalizeReferencedPath(raw)).toBe(want);
  });
});

describe('recentFilesFromMessages', () => {
  it('walks messages and parts from the newest and reads each kind of part', () => {
    const messages = [
      message('m1', [file('old.ts')]),
      message('m2', [
        { type: 'tool', state: { status: 'completed', attachments: [file('from-tool.ts'), { type: 'text', text: 'x' }] } },
        { type: 'tool', state: { status: 'running', attachments: [file('running.ts')] } },
        { type: 'patch', files: ['patched/a.ts', 'patched/b.ts'] },
        file('ignored-url.ts', { type: 'symbol', path: 'sym/path.ts:3' }),
      ]),
    ];
    expect(recentFilesFromMessages(messages)).toEqual(['sym/path.ts', 'patched/a.ts', 'patched/b.ts', 'from-tool.ts', 'old.ts']);
  });

  it('skips remote and inline URLs and offers file URLs as paths', () => {
    const messages = [
      message('m1', [
        file('file:///home/me/notes%20v2.md'),
        file('https://example.com/a.ts'),
        file('http://example.com/b.ts'),
        file('data:text/plain;base64,eA=='),
        file('blob:abc'),
        file(''),
      ]),
    ];
    expect(recentFilesFromMessages(messages)).toEqual(['/home/me/notes v2.md']);
  });

  it('takes a path once ignoring case and stops at 5', () => {
    const messages = [message('m1', [{ type: 'patch', files: ['a.ts', 'b.ts', 'c.ts', 'd.ts', 'e.ts', 'f.ts'] }]), message('m2', [file('A.TS:9')])];
    expect(recentFilesFromMessages(messages)).toEqual(['A.TS', 'b.ts', 'c.ts', 'd.ts', 'e.ts']);
  });

  it('copes with no messages', () => {
    expect(recentFilesFromMessages(undefined)).toEqual([]);
  });
});

describe('recent files while a reply streams', () => {
  it('reads a message again when the stream replaces it with a new object', () => {
    const first = message('m1', [file('a.ts')]);
    expect(recentFilesFromMessages([first])).toEqual(['a.ts']);
    const grown = { ...first, parts: [...first.parts, file('b.ts')] };
    expect(recentFilesFromMessages([grown])).toEqual(['b.ts', 'a.ts']);
    expect(recentFilesFromMessages([first])).toEqual(['a.ts']);
  });

  it('gives the composer the same array until the files change', () => {
    const older = message('m1', [file('a.ts')]);
    const reply = (text: string) => message('m2', [{ type: 'text', text }]);
    const { result, rerender } = renderHook(({ messages }) => useRecentFiles(messages), { initialProps: { messages: [older, reply('one')] } });
    const first = result.current;
    rerender({ messages: [older, reply('one two')] });
    expect(result.current).toBe(first);
    rerender({ messages: [older, message('m2', [{ type: 'text', text: 'one two' }, file('b.ts')])] });
    expect(result.current).toEqual(['b.ts', 'a.ts']);
    expect(result.current).not.toBe(first);
  });
});

describe('nextRecentFiles', () => {
  const text = (value: string): MessagePart => ({ type: 'text', text: value });
  const session = () => [message('m1', [file('a.ts')]), message('m2', [text('no files')]), message('m3', [file('b.ts'), text('hi')])];
  const replace = (list: SessionMessage[], at: number, parts: MessagePart[]) => list.map((m, i) => (i === at ? { ...m, parts } : m));

  it.each<[string, (list: SessionMessage[]) => SessionMessage[], boolean]>([
    ['a delta that names no new file', (l) => replace(l, 2, [file('b.ts'), text('hi there')]), true],
    ['a delta to a message without files', (l) => replace(l, 1, [text('no files yet')]), true],
    ['a message that names a new file', (l) => replace(l, 1, [text('x'), file('c.ts')]), false],
    ['a message that drops its file', (l) => replace(l, 2, [text('hi')]), false],
    ['a message added', (l) => [...l, message('m4', [file('d.ts')])], false],
  ])('%s', (_name, change, same) => {
    const list = session();
    const first = nextRecentFiles(null, list);
    expect(first.files).toEqual(['b.ts', 'a.ts']);
    const changed = change(list);
    const next = nextRecentFiles(first, changed);
    expect(next.files).toEqual(recentFilesFromMessages(changed));
    expect(next.files === first.files).toBe(same);
  });
});
