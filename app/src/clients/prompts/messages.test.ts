import { describe, expect, it } from 'vitest';

import { annotateSlashCommands, filterMessages, isPlainUserMessage, normalizeDiagnostics, reusableParts, userMessageText, type SessionMessage } from './messages';

const user = (id: string, text: string): SessionMessage => ({ info: { id, role: 'user' }, parts: [{ type: 'text', text }] });
const commands = [
  { name: 'review', source: 'command', template: 'Review the code.' },
  { name: 'compact', source: 'command' },
];

describe('message helpers', () => {
  it('keeps only reusable parts', () => {
    const message: SessionMessage = {
      info: { id: 'm', role: 'user' },
      parts: [
        { type: 'text', text: '' },
        { type: 'text', text: 'hi' },
        { type: 'agent', name: ' plan ' },
        { type: 'file', url: 'data:x', mime: ' image/png ', filename: ' ' },
        { type: 'file', url: '', mime: 'x' },
        { type: 'tool' },
      ],
    };
    expect(reusableParts(message)).toEqual([
      { type: 'text', text: 'hi' },
      { type: 'agent', name: 'plan' },
      { type: 'file', url: 'data:x', mime: 'image/png' },
    ]);
    expect(isPlainUserMessage(message)).toBe(false);
    expect(isPlainUserMessage(user('a', 'x'))).toBe(true);
  });

  it('annotates user turns with their slash command and keeps unchanged ones', () => {
    const plain = user('m1', 'hello');
    const typed = user('m2', '/review src');
    const unknown = user('m3', '/deploy now');
    const templated = user('m4', 'Review the code.\n\n focus on tests ');
    const result = annotateSlashCommands([plain, typed, unknown, templated], {}, commands);
    expect(result[0]).toBe(plain);
    expect(result[1].slashCommand).toEqual({ command: 'review', arguments: 'src', display: '/review src', source: 'command' });
    expect(result[2]).toBe(unknown);
    expect(result[3].slashCommand).toEqual({ command: 'review', arguments: 'focus on tests', display: '/review focus on tests', source: 'command' });
    expect(annotateSlashCommands(result, {}, commands)[1]).toBe(result[1]);
    expect(userMessageText(result[3])).toBe('/review focus on tests');

    const remembered = annotateSlashCommands([plain], { m1: { command: 'compact', arguments: '', display: '/compact' } }, commands);
    expect(remembered[0].slashCommand).toEqual({ command: 'compact', arguments: '', display: '/compact', source: 'command' });
    expect(annotateSlashCommands(remembered, {}, [])[0]).not.toHaveProperty('slashCommand');
  });

  it('searches messages', () => {
    const messages: SessionMessage[] = [
      user('a', 'Deploy the app'),
      { info: { id: 'b', role: 'assistant' }, parts: [{ type: 'reasoning', text: 'thinking about deploy' }] },
      { info: { id: 'c', role: 'assistant' }, parts: [{ type: 'tool', tool: 'bash', state: { status: 'completed', input: { command: 'ls' }, output: 'README' } }] },
      { info: { id: 'd', role: 'assistant' }, parts: [{ type: 'step-finish', reason: 'deploy' }] },
      { info: { id: 'e', role: 'assistant' }, parts: [{ type: 'custom', data: { password: 'deploy-secret' } }] },
    ];
    expect(filterMessages(messages, '   ')).toEqual([]);
    expect(filterMessages(messages, 'DEPLOY').map((m) => m.info.id)).toEqual(['a', 'b']);
    expect(filterMessages(messages, 'deploy', { showThinking: false }).map((m) => m.info.id)).toEqual(['a']);
    expect(filterMessages(messages, 'readme').map((m) => m.info.id)).toEqual(['c']);
  });

  it('normalizes diagnostics', () => {
    expect(
      normalizeDiagnostics([
        { message: ' Unused ', severity: 2, path: 'file:///a.ts', range: { start: { line: 3, character: 4 } }, source: 'ts', code: 6133 },
        { level: 'note' },
        'x',
      ]),
    ).toEqual([
      { message: 'Unused', severity: 'warning', location: '/a.ts:4:5', source: 'ts', code: '6133' },
      { message: 'Diagnostic', severity: 'note' },
    ]);
  });
});
