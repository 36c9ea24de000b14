import { describe, expect, it } from 'vitest';

import { unwrapSdkResult } from '@/clients/opencode/client';
import { configSyntaxErrorText } from './engine-config-error';
import { errorMessageText, userFacingFailureText } from './redact';

// What OpenCode answered here (400 on GET /mcp) for a project whose
// opencode.json reads its key through {file:./token.txt} and has a doubled
// comma, and for an opencode.jsonc with a BOM, CRLF and comments whose list
// never closes.
const SECRET = 'tok-CANARY-4711';
const doubledComma = {
  name: 'ConfigJsonError',
  data: {
    path: '/work/p/opencode.json',
    message:
      '\n--- JSONC Input ---\n{\n  "provider": { "x": { "options": { "apiKey": "' +
      SECRET +
      '" } } },\n  "mcp": { "a": { "type": "local", "command": ["echo"] } },,\n}\n\n--- Errors ---\nPropertyNameExpected at line 3, column 60\n   Line 3:   "mcp": { "a": { "type": "local", "command": ["echo"] } },,\n                                                                     ^\nValueExpected at line 3, column 60\n--- End ---',
  },
};
const openList = {
  name: 'ConfigJsonError',
  data: {
    path: '/work/p/opencode.jsonc',
    message: '\n--- JSONC Input ---\n{\r\n  // ' + SECRET + '\r\n  "model": "a/b",\r\n  "x": [1,\r\n}\r\n\n--- Errors ---\nValueExpected at line 5, column 1\n   Line 5: }\r\n          ^\nCloseBracketExpected at line 6, column 1\n--- End ---',
  },
};
const cli = `Error: Config file at /work/p/opencode.json is not valid JSON(C): \n--- JSONC Input ---\n{ "apiKey": "${SECRET}",, }\n--- Errors ---\nPropertyNameExpected at line 1, column 28\n--- End ---`;

describe('OpenCode configuration errors', () => {
  const cases: [string, unknown, string][] = [
    ['the answer object', doubledComma, 'OpenCode 无法读取配置文件 /work/p/opencode.json：第 3 行第 60 列，缺少属性名。'],
    ['a BOM, CRLF and comments', openList, 'OpenCode 无法读取配置文件 /work/p/opencode.jsonc：第 5 行第 1 列，缺少值。'],
    ['the answer as JSON text', JSON.stringify(doubledComma), 'OpenCode 无法读取配置文件 /work/p/opencode.json：第 3 行第 60 列，缺少属性名。'],
    ['an error wrapping the answer', new Error(JSON.stringify(openList)), 'OpenCode 无法读取配置文件 /work/p/opencode.jsonc：第 5 行第 1 列，缺少值。'],
    ['nested under error', { error: doubledComma }, 'OpenCode 无法读取配置文件 /work/p/opencode.json：第 3 行第 60 列，缺少属性名。'],
    ['the command line text', cli, 'OpenCode 无法读取配置文件 /work/p/opencode.json：第 1 行第 28 列，缺少属性名。'],
    [
      'an answer naming no position',
      { name: 'ConfigJsonError', data: { path: '/work/p/opencode.json', message: `--- JSONC Input ---\n${SECRET}` } },
      'OpenCode 无法读取配置文件 /work/p/opencode.json：语法错误。',
    ],
  ];
  it.each(cases)('shows file, line, column and reason, never the text: %s', (_name, error, want) => {
    expect(configSyntaxErrorText(error)).toBe(want);
    const shown = [errorMessageText(error), typeof error === 'string' ? userFacingFailureText(error) : want];
    for (const text of shown) {
      expect(text).toBe(want);
      expect(text).not.toContain(SECRET);
    }
  });

  it('reaches the user through a failed request to the engine', () => {
    for (const error of [doubledComma, openList]) {
      let thrown: unknown;
      try {
        unwrapSdkResult({ error, response: new Response(null, { status: 400 }) });
      } catch (e) {
        thrown = e;
      }
      expect(thrown).toBeInstanceOf(Error);
      expect((thrown as Error).message).toMatch(/^OpenCode 无法读取配置文件 \/work\/p\/opencode\.jsonc?：第 \d+ 行第 \d+ 列，/);
      expect(errorMessageText(thrown)).not.toContain(SECRET);
    }
  });

  it('leaves every other error as it was', () => {
    const others: unknown[] = [
      { name: 'ConfigInvalidError', data: { path: '/work/p/opencode.json', issues: [{ path: ['mcp'], message: 'Expected object' }] } },
      'Failed to parse /work/p/opencode.json: parse error at line 3',
      new Error('request timed out.'),
      { name: 'UnknownError', data: { message: 'boom' } },
    ];
    for (const error of others) expect(configSyntaxErrorText(error)).toBeNull();
    expect(errorMessageText({ name: 'UnknownError', data: { message: 'boom' } })).toBe('boom');
  });
});
