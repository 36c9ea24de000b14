import { describe, expect, it } from 'vitest';

import { reloadNoticeText } from '../reload-notice';
import { reloadReasonForPath, reloadRequestFromToolPart, reloadRequestFromWatcherEvent, reloadTriggerForPath } from './reload-detection';

describe('reloadReasonForPath and reloadTriggerForPath', () => {
  it.each([
    ['.opencode/skills/review/SKILL.md', 'skills', { type: 'skill', name: 'review', action: 'updated', path: '.opencode/skills/review/SKILL.md' }],
    ['/home/me/p/.claude/skills/lint/SKILL.md', 'skills', { type: 'skill', name: 'lint', action: 'updated', path: '/.claude/skills/lint/SKILL.md' }],
    ['C:\\p\\.agents\\skills\\x\\skill.md', 'skills', { type: 'skill', name: 'x', action: 'updated', path: '\\.agents\\skills\\x\\skill.md' }],
    ['.opencode/commands/deploy.md', 'commands', { type: 'command', name: 'deploy', action: 'updated', path: '/commands/deploy.md' }],
    ['.opencode/agents/planner.md', 'agents', { type: 'agent', name: 'planner', action: 'updated', path: '/agents/planner.md' }],
    ['notes/opencode.jsonc', 'config', { type: 'config', action: 'updated' }],
    ['.opencode/plugins/x.ts', 'config', { type: 'config', action: 'updated' }],
    ['opencode.prod.yaml', 'config', { type: 'config', action: 'updated' }],
    ['tarnwell.json', null, null],
    ['.opencode/tarnwell.json', null, null],
    ['src/main.ts', null, null],
    ['', null, null],
    [42, null, null],
  ] as const)('%j', (path, reason, trigger) => {
    expect(reloadReasonForPath(path)).toBe(reason);
    expect(reloadTriggerForPath(path)).toEqual(trigger);
  });
});

const tool = (name: string, input: unknown, extra: Record<string, unknown> = {}) => ({ type: 'tool', tool: name, state: { status: 'running', input, ...extra } });

describe('reloadRequestFromToolPart', () => {
  it('an edit naming only a skill file marks skills with a named trigger', () => {
    const request = reloadRequestFromToolPart(tool('edit', { filePath: '.opencode/skills/review/SKILL.md', oldString: 'a', newString: 'b' }));
    expect(request).toEqual({ reason: 'skills', trigger: { type: 'skill', name: 'review', action: 'updated', path: '.opencode/skills/review/SKILL.md' } });
    expect(reloadNoticeText(request!.trigger, [request!.reason])).toBe('技能“review”已更新，重新加载后可用。');
  });

  it.each([
    ['write to tarnwell.json', tool('write', { filePath: 'tarnwell.json', content: '{"a":1}' }), null],
    ['write to .opencode/tarnwell.json', tool('write', { filePath: '/w/.opencode/tarnwell.json', content: '{"version":1}' }), null],
    ['read of a skill', tool('read', { filePath: '.opencode/skills/review/SKILL.md' }), null],
    ['a text part', { type: 'text', text: '.opencode/skills/a/SKILL.md' }, null],
    ['plain write of opencode.jsonc', tool('write', { filePath: 'notes/opencode.jsonc', content: 'x' }), { reason: 'config', trigger: { type: 'config', action: 'updated' } }],
    ['content mentioning opencode.json', tool('write', { filePath: 'README.md', content: 'edit opencode.json first' }), { reason: 'config', trigger: { type: 'config', action: 'updated' } }],
    ['a nested list input, first hit wins', tool('patch', { files: [{ path: 'src/a.ts' }, { path: '.opencode/commands/ship.md' }, { path: '.opencode/skills/z/SKILL.md' }] }), { reason: 'commands', trigger: { type: 'command', name: 'ship', action: 'updated', path: '/commands/ship.md' } }],
    ['the patch when the input has nothing', tool('patch', { note: 'x' }, { patch: '*** Update File: .opencode/agents/qa.md' }), { reason: 'agents', trigger: { type: 'agent', name: 'qa', action: 'updated', path: '/agents/qa.md' } }],
  ])('%s', (_name, part, want) => {
    expect(reloadRequestFromToolPart(part)).toEqual(want);
  });

  it('survives a self-referencing input', () => {
    const input: Record<string, unknown> = { filePath: 'x.txt' };
    input.self = input;
    expect(reloadRequestFromToolPart(tool('write', input))).toBeNull();
  });
});

describe('reloadRequestFromWatcherEvent', () => {
  it.each([
    [{ reason: 'skills', path: '/w/.opencode/skills/review/SKILL.md' }, '技能“review”已更新，重新加载后可用。'],
    [{ reason: 'plugins', path: '/w/.opencode/plugins/notify.ts' }, '插件“notify”已更新，重新加载后激活。'],
    [{ reason: 'skills', path: '/w/.opencode/skills/review/.SKILL.md.tmp-Ab12Cd' }, '技能“review”已更新，重新加载后可用。'],
    [{ reason: 'config', path: '/w/opencode.json' }, 'Corvina 配置已变更，重新加载后生效。'],
    [{ reason: 'agents', path: '/w/AGENTS.md' }, '智能体在启动时加载，重新加载引擎以应用更改。'],
  ])('%j', (payload, title) => {
    const request = reloadRequestFromWatcherEvent(payload)!;
    expect(reloadNoticeText(request.trigger, [request.reason])).toBe(title);
  });

  it.each([null, 'x', { reason: 'other', path: '/w/a' }, { reason: 'skills' }, { reason: 'config', path: '/w/.opencode/tarnwell.json' }])('ignores %j', (payload) => {
    expect(reloadRequestFromWatcherEvent(payload)).toBeNull();
  });
});
