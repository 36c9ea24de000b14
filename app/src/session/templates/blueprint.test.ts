import { describe, expect, it } from 'vitest';

import { firstLoadTemplateSessionId, materializedTemplateSessionMap, parseWorkspaceBlueprint, readWorkspaceBlueprint } from './blueprint';

describe('parseWorkspaceBlueprint', () => {
  it.each([null, 'x', 3, []])('anything but an object (%j) is no blueprint', (value) => expect(parseWorkspaceBlueprint(value)).toBeNull());

  it('a blueprint whose sessions is not a list has no template sessions', () => {
    expect(parseWorkspaceBlueprint({ sessions: { a: 1 } })).toEqual({ materialized: null, emptyState: null });
  });

  it('reads template sessions: ids by position, roles, blank messages and empty entries dropped', () => {
    const blueprint = parseWorkspaceBlueprint({
      sessions: [
        { title: ' Onboarding ', messages: [{ role: 'USER', text: ' hi ' }, { role: 'bot', text: 'hello' }, { role: 'user', text: '  ' }], openOnFirstLoad: 'yes' },
        { id: ' keep ', messages: [{ text: 'x' }], openOnFirstLoad: true },
        { id: 'empty', messages: [] },
        'junk',
      ],
    });
    expect(blueprint?.sessions).toEqual([
      { id: 'template-session-1', title: 'Onboarding', messages: [{ role: 'user', text: 'hi' }, { role: 'assistant', text: 'hello' }], openOnFirstLoad: false },
      { id: 'keep', title: null, messages: [{ role: 'assistant', text: 'x' }], openOnFirstLoad: true },
    ]);
    expect(firstLoadTemplateSessionId(blueprint)).toBe('keep');
  });

  it('reads starters: known kinds keep prompt and action, a kindless one needs some text', () => {
    const blueprint = parseWorkspaceBlueprint({
      emptyState: {
        title: 'Start',
        starters: [
          { kind: 'Prompt', title: 'Fix', prompt: ' fix it ' },
          { id: 'oa', kind: 'action', action: 'CONNECT-OPENAI' },
          { prompt: 'only a prompt' },
          { title: 'only a title' },
          { kind: 'other' },
          { kind: 'Macro', prompt: 'run it' },
        ],
      },
    });
    expect(blueprint?.emptyState).toEqual({
      title: 'Start',
      body: null,
      starters: [
        { id: 'starter-1', kind: 'prompt', title: 'Fix', description: null, prompt: 'fix it', action: null },
        { id: 'oa', kind: 'action', title: null, description: null, prompt: null, action: 'connect-openai' },
        { id: 'starter-3', title: null, description: null, prompt: 'only a prompt' },
        { id: 'starter-4', title: 'only a title', description: null },
        { id: 'starter-6', title: null, description: null },
      ],
    });
  });

  it('reads the materialised sessions from the workspace configuration answer', () => {
    const blueprint = readWorkspaceBlueprint({
      tarnwell: { blueprint: { sessions: [{ id: 't1', title: 'T' }], materialized: { sessions: { hydratedAt: 5, items: [{ sessionId: 's1', templateId: 't1' }, { sessionId: ' ', templateId: 't2' }] } } } },
    });
    expect(blueprint?.materialized).toEqual({ sessions: { hydratedAt: 5, items: [{ sessionId: 's1', templateId: 't1' }] } });
    expect([...materializedTemplateSessionMap(blueprint)]).toEqual([['t1', 's1']]);
    expect(readWorkspaceBlueprint({ opencode: {} })).toBeNull();
  });
});
