import { describe, expect, it } from 'vitest';

import { parseSlashCommand } from './slash-command';

describe('parseSlashCommand', () => {
  it.each([
    ['/review', { command: 'review', arguments: '', display: '/review' }],
    ['  /review   src/app.ts  ', { command: 'review', arguments: 'src/app.ts', display: '/review src/app.ts' }],
    ['/fix \t\t now', { command: 'fix', arguments: 'now', display: '/fix now' }],
    ['/plan first\nsecond\nthird', { command: 'plan', arguments: 'first\nsecond\nthird', display: '/plan first\nsecond\nthird' }],
    ['/plan\nbody only', { command: 'plan', arguments: 'body only', display: '/plan body only' }],
    ['/a/b c', { command: 'a/b', arguments: 'c', display: '/a/b c' }],
  ])('parses %j', (text, want) => {
    expect(parseSlashCommand(text)).toEqual(want);
  });

  it.each(['hello /cmd', '/', '  /  ', '/ cmd', '//cmd', '/cmd\r\nmore', ''])('rejects %j', (text) => {
    expect(parseSlashCommand(text)).toBeUndefined();
  });
});
