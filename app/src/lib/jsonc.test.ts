import { describe, expect, it } from 'vitest';

import { appendJsoncArrayItem, JSON_DEPTH_LIMIT, JsoncError, parseJsonc, removeJsoncMember, restoreJsoncMember, setJsoncList, setJsoncMember } from './jsonc';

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

  // Each case: the text, the path, the value, and the exact text wanted (every byte outside the member kept).
  it.each([
    ['a server added inside an existing object', text, ['mcp', 'c'], { type: 'remote', url: 'http://c' }, text.replace('"b": { "type": "local", "command": ["x"] },\n', '"b": { "type": "local", "command": ["x"] },\n    "c": {\n      "type": "remote",\n      "url": "http://c"\n    },\n')],
    ['a server replaced in place', text, ['mcp', 'a'], { type: 'local' }, text.replace('{ "type": "remote", "url": "http://a" }', '{\n      "type": "local"\n    }')],
    ['a missing parent made around the member', '{\n  // keep\n  "model": "x"\n}\n', ['mcp', 'n'], 1, '{\n  // keep\n  "model": "x",\n  "mcp": {\n    "n": 1\n  }\n}\n'],
    ['a one-line object stays on its line', '{ "mcp": { "a": 1 } } // end\n', ['mcp', 'b'], 2, '{ "mcp": { "a": 1, "b": 2 } } // end\n'],
    ['an empty nested object', '{\n  "mcp": {\n  }\n}', ['mcp', 'a'], true, '{\n  "mcp": {\n    "a": true\n  }\n}'],
    ['tabs and CRLF, the new line ending in CRLF too', '{\r\n\t"a": 1\r\n}\r\n', ['b'], 2, '{\r\n\t"a": 1,\r\n\t"b": 2\r\n}\r\n'],
  ])('sets a nested member: %s', (_name, before, path, value, after) => {
    const out = setJsoncMember(before, path, value);
    expect(out).toBe(after);
    let at: unknown = parseJsonc(out);
    for (const key of path) at = (at as Record<string, unknown>)[key];
    expect(at).toEqual(value);
  });

  // Each case: the text, and the exact text wanted once "z" is appended to `plugin`.
  it.each([
    ['one item a line, a comment after the last', '{\n  "plugin": [\n    "a", // first\n    "b" // second\n  ]\n}\n', '{\n  "plugin": [\n    "a", // first\n    "b", // second\n    "z"\n  ]\n}\n'],
    ['a trailing comma kept as the list\'s style', '{\n  "plugin": [\n    "a", /* x */ // y\n  ],\n  "k": 1\n}', '{\n  "plugin": [\n    "a", /* x */ // y\n    "z",\n  ],\n  "k": 1\n}'],
    ['a one-line list', '{ "plugin": ["a", ["b", { "o": 1 }]] } // end', '{ "plugin": ["a", ["b", { "o": 1 }], "z"] } // end'],
    ['a one-line list with a trailing comma', '{"plugin": ["a",]}', '{"plugin": ["a", "z",]}'],
    ['an empty list', '{\n  "plugin": [],\n}', '{\n  "plugin": ["z"],\n}'],
    ['an empty list holding a comment', '{\n  "plugin": [\n    // none yet\n  ]\n}', '{\n  "plugin": [\n    // none yet\n    "z"\n  ]\n}'],
    ['CRLF lines', '{\r\n  "plugin": [\r\n    "a" // c\r\n  ]\r\n}\r\n', '{\r\n  "plugin": [\r\n    "a", // c\r\n    "z"\r\n  ]\r\n}\r\n'],
    ['the bracket on the last item\'s line', '{\n  "plugin": [\n    "a"]\n}', '{\n  "plugin": [\n    "a", "z"]\n}'],
  ])('appends to a list: %s', (_name, before, after) => {
    const out = appendJsoncArrayItem(before, 'plugin', 'z');
    expect(out).toBe(after);
    const list = (parseJsonc(out) as { plugin: unknown[] }).plugin;
    expect(list.slice(0, -1)).toEqual((parseJsonc(before) as { plugin: unknown[] }).plugin);
    expect(list.at(-1)).toBe('z');
  });

  it('refuses to append where there is no list', () => {
    for (const before of ['{"plugin": "a"}', '{"a": []}', '', '{"plugin": {"x": []}}']) {
      expect(() => appendJsoncArrayItem(before, 'plugin', 'z')).toThrow('plugin is not a list');
    }
  });

  // A removed member takes its own lines and comments; the neighbours keep
  // their punctuation as written (a trailing comma JSONC allows stays).
  it.each([
    [
      'the last server, the one before keeping its trailing comma',
      '{\n  "mcp": {\n    "a": { "type": "local" },\n    // the second\n    "b": { "type": "remote" },\n  },\n}\n',
      ['mcp', 'b'],
      '{\n  "mcp": {\n    "a": { "type": "local" },\n  },\n}\n',
    ],
    [
      'the last server without a trailing comma takes the comma before it, not the comment',
      '{\n  "mcp": {\n    "a": { "type": "local" }, // first\n    "b": { "type": "remote" } // second\n  }\n}\n',
      ['mcp', 'b'],
      '{\n  "mcp": {\n    "a": { "type": "local" } // first\n  }\n}\n',
    ],
    [
      'a variable between others, with the comment above it',
      '{\r\n  "environment": {\r\n    "MODE": "a",\r\n    // left empty on purpose\r\n    "DEBUG": "",\r\n    "X": "  spaced  "\r\n  }\r\n}',
      ['environment', 'DEBUG'],
      '{\r\n  "environment": {\r\n    "MODE": "a",\r\n    "X": "  spaced  "\r\n  }\r\n}',
    ],
    ['a key given twice goes whole', '{ "k": 1, "k": 2, "z": 0 }', ['k'], '{ "z": 0 }'],
  ])('removes %s', (_name, before, path, after) => {
    expect(removeJsoncMember(before, path)).toBe(after);
  });

  it('appends after a last member whose line ends in a comment, the comment staying with it', () => {
    expect(setJsoncMember('{\r\n  "a": 1 // one\r\n}', 'b', [2])).toBe('{\r\n  "a": 1, // one\r\n  "b": [\r\n    2\r\n  ]\r\n}');
  });

  it('edits a file that starts with a byte-order mark, the mark kept', () => {
    const marked = '\ufeff{\r\n  "mcp": {\r\n    "a": { "type": "local" }\r\n  },\r\n  "plugin": []\r\n}\r\n';
    expect(parseJsonc(marked)).toEqual({ mcp: { a: { type: 'local' } }, plugin: [] });
    expect(setJsoncMember(marked, ['mcp', 'a', 'type'], 'remote')).toBe(marked.replace('"local"', '"remote"'));
    expect(removeJsoncMember(marked, ['mcp', 'a'])).toBe('\ufeff{\r\n  "mcp": {\r\n  },\r\n  "plugin": []\r\n}\r\n');
    expect(appendJsoncArrayItem(marked, 'plugin', 'z')).toBe(marked.replace('[]', '["z"]'));
    expect(setJsoncMember('\ufeff\n', 'a', 1)).toBe('\ufeff{\n  "a": 1\n}\n');
    // Only at the start is the mark no part of the text.
    expect(() => parseJsonc('{"a": \ufeff1}')).toThrow(JsoncError);
  });

  it('reads a "__proto__" key as a member like any other', () => {
    const value = parseJsonc('{"__proto__": {"polluted": true}}') as Record<string, unknown>;
    expect(Object.keys(value)).toEqual(['__proto__']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('places a problem by line and column', () => {
    const error = (() => {
      try {
        parseJsonc('{\n  "a": 1\n  "b": 2\n}');
      } catch (caught) {
        return caught;
      }
    })();
    expect(error).toBeInstanceOf(JsoncError);
    expect(error).toMatchObject({ line: 3, column: 3, tooDeep: false, message: '第 3 行第 3 列：缺少逗号或 }。' });
  });

  // The core reads no deeper than this either; deeper text is refused before
  // anything walks it, whatever the edit.
  it('reads nesting up to the depth limit and refuses deeper text without running out of stack', () => {
    const nested = (depth: number) => `{"a": ${'['.repeat(depth - 1)}${']'.repeat(depth - 1)}}`;
    expect(() => parseJsonc(nested(JSON_DEPTH_LIMIT))).not.toThrow();
    const deep = nested(40_000);
    for (const read of [() => parseJsonc(deep), () => setJsoncMember(deep, 'b', 1), () => removeJsoncMember(deep, ['a'])]) {
      expect(read).toThrow(JsoncError);
      expect(read).toThrow(expect.objectContaining({ tooDeep: true, line: 1, column: 7 + JSON_DEPTH_LIMIT - 1 }));
    }
  });

  // A command line written by hand: a comment inside the list, a trailing
  // comma, CRLF and a byte-order mark. Each edit changes only the elements
  // that differ, and the edit followed by its undo gives the original bytes.
  describe('sets a list element by element', () => {
    const list = '\ufeff{\r\n  "command": [\r\n    "node", // the runtime\r\n    /* entry */ "server.js",\r\n    "--port=1",\r\n  ],\r\n}\r\n';
    it.each([
      ['the last element changed', ['node', 'server.js', '--port=2'], list.replace('"--port=1"', '"--port=2"')],
      ['an element after a comment changed', ['node', 'main.js', '--port=1'], list.replace('"server.js"', '"main.js"')],
      ['the first element changed, its comment kept', ['bun', 'server.js', '--port=1'], list.replace('"node"', '"bun"')],
      ['an element added after the trailing comma', ['node', 'server.js', '--port=1', '-v'], list.replace('"--port=1",\r\n', '"--port=1",\r\n    "-v",\r\n')],
      ['the last element removed', ['node', 'server.js'], list.replace('    "--port=1",\r\n', '')],
      ['nothing changed', ['node', 'server.js', '--port=1'], list],
    ])('%s', (_, values, want) => {
      const edited = setJsoncList(list, ['command'], values);
      expect(edited).toBe(want);
      expect(parseJsonc(edited)).toEqual({ command: values });
      expect(setJsoncList(edited, ['command'], ['node', 'server.js', '--port=1'])).toBe(list);
    });

    it('sets the member whole where the path reaches no list', () => {
      expect(setJsoncList('{ "command": "node" }', 'command', ['node', 'x'])).toBe('{ "command": ["node","x"] }');
    });
  });
});

// A member removed, then set again: it goes back where it stood, with its
// comments, in a hand-written file (BOM, CRLF, tabs, a trailing comma).
describe('puts a removed member back where it stood', () => {
  const file = '\ufeff{\r\n\t// the model\r\n\t"model": "fake/a", // chosen by hand\r\n\t"share": "manual",\r\n\t"x-team": { "owner": "me" }\r\n}\r\n';
  const trailing = '{\n  "small_model": "fake/s",\n  // mine\n  "model": "fake/a",\n}\n';
  it.each([
    ['a member in the middle, same value', file, 'model', 'fake/a', file],
    ['a member in the middle, a new value', file, 'model', 'fake/b', file.replace('fake/a', 'fake/b')],
    ['the last member, no trailing comma', file, 'x-team', { owner: 'me' }, file],
    ['the first member, its neighbours gone too', file, 'model', 'fake/a', file, ['share']],
    ['the last member, a trailing comma', trailing, 'model', 'fake/a', trailing],
  ] as [string, string, string, unknown, string, string[]?][])('%s', (_, opened, key, value, expected, alsoGone = []) => {
    let current = removeJsoncMember(opened, [key]);
    for (const other of alsoGone) current = removeJsoncMember(current, [other]);
    expect(current).not.toContain(`"${key}"`);
    let want = expected;
    for (const other of alsoGone) want = removeJsoncMember(want, [other]);
    expect(restoreJsoncMember(opened, current, key, value)).toBe(want);
  });

  it('leaves to a plain set what it cannot put back', () => {
    expect(restoreJsoncMember(file, file, 'model', 'fake/b')).toBeNull();
    expect(restoreJsoncMember(file, removeJsoncMember(file, ['model']), 'small_model', 'fake/s')).toBeNull();
    expect(restoreJsoncMember('{ "model": "fake/a", "share": "manual" }', '{ "share": "manual" }', 'model', 'fake/a')).toBeNull();
  });
});
