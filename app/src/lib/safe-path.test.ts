import { describe, expect, it } from 'vitest';

import { requirePlainName, requireRelativePath, unsafeNameReason, unsafePathReason } from './safe-path';

describe('outside paths and names', () => {
  it.each([
    ['SKILL.md', null],
    ['templates/notes.md', null],
    ['a..b/c', null],
    ['/etc/passwd', 'is absolute'],
    ['\\\\server\\share', 'is absolute'],
    ['C:\\Windows\\x', 'has a drive prefix'],
    ['c:relative', 'has a drive prefix'],
    ['../up', 'leaves its folder'],
    ['a/../../b', 'leaves its folder'],
    ['a\\..\\b', 'leaves its folder'],
    ['', 'is empty'],
    ['a\u0000b', 'contains control characters'],
  ])('path %j', (path, reason) => {
    expect(unsafePathReason(path)).toBe(reason);
  });

  it.each([
    ['release-notes', null],
    ['a/b', 'contains a path separator'],
    ['a\\b', 'contains a path separator'],
    ['..', 'is not a name'],
    ['D:x', 'has a drive prefix'],
    ['', 'is empty'],
  ])('name %j', (name, reason) => {
    expect(unsafeNameReason(name)).toBe(reason);
  });

  it('throws clear errors with trimmed values', () => {
    expect(requireRelativePath(' a/b ')).toBe('a/b');
    expect(() => requireRelativePath('../x', 'Bundle file path')).toThrow('Bundle file path "../x" leaves its folder.');
    expect(() => requirePlainName('x/y', 'Skill name')).toThrow('Skill name "x/y" contains a path separator.');
  });
});
