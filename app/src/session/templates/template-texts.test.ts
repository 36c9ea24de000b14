import { describe, expect, it } from 'vitest';

import type { BlueprintStarter } from './blueprint';
import { materializeToastText, starterBadge, starterDescription, starterTitle, templateMessagesText } from './template-texts';

describe('materializeToastText', () => {
  it.each([
    [2, 1, '已准备 2 个新的模板会话，并复用了 1 个。'],
    [3, 0, '已准备 3 个模板会话。'],
    [0, 2, '已打开 2 个现有模板会话。'],
    [0, 0, '模板会话已就绪。'],
  ])('created %i, existing %i', (created, existing, want) => expect(materializeToastText(created, existing)).toBe(want));
});

describe('starter texts', () => {
  const starter = (fields: Partial<BlueprintStarter> & Record<string, unknown>) =>
    ({ id: 's', title: null, description: null, prompt: null, action: null, ...fields }) as BlueprintStarter;
  it.each([
    [starter({ kind: 'prompt' }), 'Prompt', 'Prefill the composer with the template prompt.'],
    [starter({ kind: 'session' }), 'Session', 'Create a new session from this starter.'],
    [starter({ kind: 'action', action: 'connect-openai' }), 'Provider', 'Open provider auth and connect OpenAI for this workspace.'],
    [starter({ kind: 'action' }), 'Starter', 'Run the starter action.'],
    [starter({ kind: undefined, prompt: 'p' }), 'Starter', 'Run the starter action.'],
    [starter({ kind: 'session', description: 'Own words' }), 'Session', 'Own words'],
  ])('%j', (value, badge, description) => {
    expect(starterBadge(value)).toBe(badge);
    expect(starterDescription(value)).toBe(description);
  });
  it('names untitled starters and counts template messages', () => {
    expect(starterTitle(starter({ kind: 'prompt' }), 2)).toBe('Starter 2');
    expect(starterTitle(starter({ kind: 'prompt', title: 'Fix' }), 2)).toBe('Fix');
    expect(templateMessagesText(0)).toBe('Empty starter session');
    expect(templateMessagesText(1)).toBe('1 starter message');
    expect(templateMessagesText(3)).toBe('3 starter messages');
  });
});
