// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { part, reasoning, tool } from './fixtures';
import { chunkDisplayStatus, describeStepPart, stepChunkStatus, summarizeStepChunk } from './step-describe';

describe('describeStepPart', () => {
  it.each([
    ['bash with description', tool('bash', 'completed', { description: 'Install deps', command: 'npm i' }), { title: 'Install deps', detail: 'npm i', category: 'terminal', status: 'completed' }],
    ['detail equal to the title is dropped', tool('mcp_x', 'running', {}, { title: 'Done it', summary: 'done  IT' }), { title: 'Done it', detail: '', category: 'tool', status: 'running' }],
    ['one-line reasoning split at a full stop', reasoning('Thinking: Planning the change. Then edit the file.'), { title: 'Planning the change.', detail: 'Then edit the file.' }],
    ['multi-line reasoning', reasoning('**Looking around**\nfirst\n\n second '), { title: 'Looking around', detail: 'first\nsecond' }],
    ['short one-liner', reasoning('Check `x`. Done'), { title: 'Check x. Done', detail: 'Check x. Done' }],
    ['redacted reasoning', reasoning('[REDACTED]'), { title: 'Thinking', detail: '' }],
    ['bare "Thinking:"', reasoning('Thinking:'), { title: 'Thinking' }],
    ['step-finish', part('step-finish', { reason: 'stop', cost: 0.01234 }), { title: 'Step finished: stop', detail: '$0.0123', status: 'completed' }],
    ['step-finish without cost', part('step-finish', { cost: 0 }), { title: 'Step finished', detail: '' }],
    ['subtask', part('subtask', { agent: '@explore', description: ' Map the repo ', prompt: 'p' }), { title: '@explore', detail: 'Map the repo', category: 'task' }],
    ['subtask without agent', part('subtask', { prompt: ' go ' }), { title: '@agent', detail: 'go' }],
    ['patch', part('patch', { hash: 'abcdef123456', files: ['a', 'b', 'c', 'd', 'e'] }), { title: 'Patch abcdef1', detail: 'a, b, c +2', category: 'write', status: 'completed' }],
    ['patch without hash', part('patch', { files: [] }), { title: 'Patch applied', detail: '' }],
    ['retry', part('retry', { attempt: 3, error: { data: { message: 'rate\n limited' } } }), { title: 'Retry attempt 3', detail: 'rate limited', status: 'running' }],
    ['first retry', part('retry', { attempt: 1 }), { title: 'Retrying' }],
    ['compaction overflow', part('compaction', { overflow: true, auto: true }), { title: 'Context limit reached', status: 'completed' }],
    ['compaction auto', part('compaction', { auto: true }), { title: 'Context auto-compacted' }],
    ['compaction', part('compaction', {}), { title: 'Context compacted' }],
    ['unknown', part('snapshot', {}), { title: 'Step', category: 'tool' }],
  ])('%s', (_name, input, want) => {
    expect(describeStepPart(input)).toMatchObject(want);
  });

  it('cuts a long reasoning title to 96 characters', () => {
    expect(describeStepPart(reasoning('z'.repeat(200))).title).toBe(`${'z'.repeat(93)}...`);
  });
});

describe('summarizeStepChunk', () => {
  const read = (file: string) => tool('read', 'completed', { filePath: file });
  it.each([
    ['single read', [read('src/app/main.ts')], 'Reviewed main.ts'],
    ['three reads', [read('a'), read('b'), read('c')], 'Reviewed 3 files'],
    ['greps', [tool('grep'), tool('grep')], 'Searched 2 times'],
    ['web searches', [tool('web_search'), tool('exa_search')], '已搜索网页 2 次'],
    ['named search tool', [tool('grep'), tool('code_search-v2')], 'code search v2 2 次'],
    ['globs', [tool('glob'), tool('glob')], 'Scanned 2 locations'],
    ['commands', [tool('bash'), tool('bash'), tool('bash')], 'Ran 3 commands'],
    ['edits', [tool('edit'), tool('edit')], 'Updated 2 files'],
    ['tasks', [tool('task'), tool('task')], 'Delegated 2 tasks'],
    ['skills', [tool('skill'), tool('skill')], 'Loaded 2 skills'],
    ['other tools', [tool('question'), tool('question')], 'question (2)'],
    ['nothing', [], 'Progress update'],
  ])('%s', (_name, parts, want) => {
    expect(summarizeStepChunk(parts)).toBe(want);
  });
});

describe('chunk status', () => {
  it.each([
    [['completed', 'error'], 'error', 'cancelled'],
    [['completed', 'running'], 'running', 'in-progress'],
    [['pending', 'completed'], 'pending', 'pending'],
    [['completed', 'completed'], 'done', 'completed'],
    [['completed', 'weird'], 'weird', 'pending'],
    [[], '', 'pending'],
  ])('%j -> %s (%s)', (statuses, want, display) => {
    const status = stepChunkStatus(statuses.map((s) => tool('bash', s)));
    expect(status).toBe(want);
    expect(chunkDisplayStatus(status)).toBe(display);
  });

  it('counts non-tool statuses too', () => {
    expect(stepChunkStatus([part('retry', { attempt: 2 })])).toBe('running');
    expect(stepChunkStatus([reasoning('x')])).toBe('');
  });
});
