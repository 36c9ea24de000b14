import { describe, expect, it } from 'vitest';

import { configuredItemsSummary } from './configured-items';

describe('configuredItemsSummary', () => {
  it.each([
    ['nothing configured', {}, []],
    [
      'skill names deduplicated ignoring case, first spelling kept, sorted',
      { skills: [{ name: ' review ' }, { name: 'Deploy' }, { name: 'REVIEW' }, { name: '  ' }, { name: 7 }, null] },
      [{ kind: 'skill', label: '技能', names: ['Deploy', 'review'] }],
    ],
    [
      'a failed MCP server still counts',
      { mcpStatus: { github: { status: 'connected' }, broken: { status: 'failed', error: 'boom' }, Github: { status: 'disabled' } } },
      [{ kind: 'mcp', label: 'MCP', names: ['broken', 'github'] }],
    ],
    [
      'all three kinds in order skill, mcp, agent',
      { agents: [{ name: 'build' }, { name: 'plan' }], mcpStatus: { fs: {} }, skills: [{ name: 'pdf' }] },
      [
        { kind: 'skill', label: '技能', names: ['pdf'] },
        { kind: 'mcp', label: 'MCP', names: ['fs'] },
        { kind: 'agent', label: '智能体', names: ['build', 'plan'] },
      ],
    ],
    ['malformed answers give no badges', { skills: 'x', mcpStatus: ['a'], agents: { name: 'a' } }, []],
  ])('%s', (_name, input, expected) => {
    expect(configuredItemsSummary(input)).toEqual(expected);
  });
});
