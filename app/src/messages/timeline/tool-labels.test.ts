// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { toolCategory, toolDetail, toolTitle } from './tool-labels';

describe('toolCategory', () => {
  it.each([
    ['skill', 'skill'],
    ['read', 'read'],
    ['webfetch', 'read'],
    ['apply_patch', 'write'],
    ['edit', 'edit'],
    ['multi_replace', 'edit'],
    ['write', 'write'],
    ['grep', 'search'],
    ['Bash', 'terminal'],
    ['glob', 'glob'],
    ['list', 'glob'],
    ['task', 'task'],
    ['todowrite', 'write'],
    ['question', 'tool'],
  ])('%s -> %s', (name, want) => {
    expect(toolCategory(name)).toBe(want);
  });
});

describe('toolTitle', () => {
  it.each<[string, object, string]>([
    ['read', { input: { filePath: 'src/app/main.ts' } }, 'Reviewed main.ts'],
    ['read', { input: { path: '"C:\\work\\a.txt",' } }, 'Reviewed a.txt'],
    ['read', { input: {} }, 'Reviewed file'],
    ['edit', { input: { filePath: '/x/y.ts' } }, 'Updated y.ts'],
    ['write', {}, 'Write file'],
    ['apply_patch', { input: { patchText: '...' } }, 'Apply patch'],
    ['list', { input: { path: '/repo/src' } }, 'Reviewed src'],
    ['list_files', {}, 'Reviewed files'],
    ['grep', { input: { pattern: 'useQuery' } }, 'Searched useQuery'],
    ['glob', { input: { pattern: 'x'.repeat(60) } }, `Searched ${'x'.repeat(41)}...`],
    ['search', {}, 'Searched code'],
    ['bash', { input: { description: 'Install deps', command: 'npm i' } }, 'Install deps'],
    ['bash', { input: { command: 'npm   test' } }, 'Run npm test'],
    ['bash', { input: { command: 'y'.repeat(80) } }, `Run ${'y'.repeat(49)}...`],
    ['bash', {}, 'Run command'],
    ['task', { input: { subagent_type: 'code-reviewer' } }, 'Code Reviewer task'],
    ['task', {}, 'Task'],
    ['todowrite', {}, 'Update todo list'],
    ['todoread', {}, 'Read todo list'],
    ['webfetch', { input: { url: 'https://example.com' } }, 'Checked https://example.com'],
    ['webfetch', {}, 'Checked web page'],
    ['skill', { input: { name: 'pdf' } }, 'Load skill pdf'],
    ['mcp_fetch', { title: '/tmp/out/report.md' }, 'report.md'],
    ['mcp_fetch', { title: 'Fetched  two pages' }, 'Fetched two pages'],
    ['my_custom-tool', {}, 'my custom tool'],
    ['', {}, 'Tool'],
  ])('%s %j -> %s', (name, state, want) => {
    expect(toolTitle(state, name)).toBe(want);
  });
});

describe('toolDetail', () => {
  it.each<[string, object, string]>([
    ['read', { input: { filePath: 'a.ts', offset: 10, limit: 50 } }, 'offset 10 · limit 50'],
    ['read', { input: { filePath: 'a.ts' }, output: 'line one' }, ''],
    ['bash', { input: { command: 'npm i' } }, 'npm i'],
    ['grep', { input: { pattern: 'x', path: '/repo/src' } }, 'in src'],
    ['task', { input: { description: 'Review the diff' } }, 'Review the diff'],
    ['task', { input: { subagent_type: 'general' } }, 'General agent'],
    ['webfetch', { input: { url: 'https://a.b' } }, 'https://a.b'],
    ['custom', { files: ['/a/one.ts'] }, 'one.ts'],
    ['custom', { files: ['/a/one.ts', 'b/two.ts', 'three.ts'] }, 'one.ts +2 more'],
    ['custom', { query: 'needle' }, '"needle"'],
    ['custom', { summary: 'All good' }, 'All good'],
    ['custom', { output: '<file>\n00001| import x\n12: match\n  Found 3 results  \nmore' }, 'Found 3 results'],
    ['custom', { output: 42 }, ''],
  ])('%s %j -> %s', (name, state, want) => {
    expect(toolDetail(state, name)).toBe(want);
  });
});
