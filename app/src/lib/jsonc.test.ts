import { describe, expect, it } from 'vitest';

import { parseJsonc, removeJsoncMember, setJsoncMember } from './jsonc';

const text = `{
  // the model
  "model": "fake/fake-model",
  "mcp": {
    "a": { "type": "remote", "url": "http://a" }, // first
    "b": { "type": "local", "command": ["x"] },
  },
  /* trailing */ "share": "disabled",
}
`;

describe('jsonc', () => {
  it('parses comments and trailing commas', () => {
    expect(parseJsonc(text)).toEqual({ model: 'fake/fake-model', mcp: { a: { type: 'remote', url: 'http://a' }, b: { type: 'local', command: ['x'] } }, share: 'disabled' });
    expect(parseJsonc('  ')).toEqual({});
    expect(parseJsonc('{"url": "http://x//y", "s": "/* no */"}')).toEqual({ url: 'http://x//y', s: '/* no */' });
    expect(() => parseJsonc('{"a": }')).toThrow(SyntaxError);
  });

  it.each([
    [['mcp', 'a'], { b: { type: 'local', command: ['x'] } }],
    [['mcp', 'b'], { a: { type: 'remote', url: 'http://a' } }],
  ])('removes %j and keeps the comments', (path, mcp) => {
    const out = removeJsoncMember(text, path);
    expect((parseJsonc(out) as { mcp: unknown }).mcp).toEqual(mcp);
    expect(out).toContain('// the model');
    expect(out).toContain('/* trailing */');
  });

  it('removes the only member and leaves absent members alone', () => {
    expect(parseJsonc(removeJsoncMember('{ "mcp": { "x": {} } }', ['mcp', 'x']))).toEqual({ mcp: {} });
    expect(removeJsoncMember(text, ['mcp', 'zzz'])).toBe(text);
  });

  it('sets a top-level member in place or appends it', () => {
    const replaced = setJsoncMember(text, 'model', 'openai/gpt-5');
    expect(parseJsonc(replaced)).toMatchObject({ model: 'openai/gpt-5', share: 'disabled' });
    expect(replaced).toContain('// the model');
    const added = setJsoncMember('{ "a": 1 }', 'b', { c: [1] });
    expect(parseJsonc(added)).toEqual({ a: 1, b: { c: [1] } });
    expect(parseJsonc(setJsoncMember('{}', 'b', 2))).toEqual({ b: 2 });
    expect(parseJsonc(setJsoncMember('', 'b', 2))).toEqual({ b: 2 });
  });
});
