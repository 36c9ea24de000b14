import { beforeEach, describe, expect, it } from 'vitest';

import {
  AGENT_MEMORY_KEY,
  forgetSessionAgent,
  forgetWorkspaceAgents,
  rememberedAgentFor,
  rememberSessionAgent,
  rememberWorkspaceAgent,
  resetAgentMemoryCache,
} from './agent-memory';

const agents = (...names: string[]) => names.map((name) => ({ name }));
const stored = () => JSON.parse(localStorage.getItem(AGENT_MEMORY_KEY) ?? '{}');

describe('agent memory', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAgentMemoryCache();
  });

  it('keeps one agent per session and a workspace default', () => {
    rememberSessionAgent('w1', 's1', ' build ');
    rememberSessionAgent('w1', 's2', 'plan');
    expect(rememberedAgentFor('w1', 's1', agents('build', 'plan'))).toBe('build');
    expect(rememberedAgentFor('w1', 's3', agents('build', 'plan'))).toBe('plan');
    expect(stored()).toEqual({ sessions: { 'w1:s1': 'build', 'w1:s2': 'plan' }, workspaces: { w1: 'plan' } });
  });

  it('cuts sessions to 200 and workspaces to 50, oldest write first', () => {
    for (let i = 0; i < 200; i += 1) rememberSessionAgent('w', `s${i}`, 'a');
    rememberSessionAgent('w', 's0', 'b'); // moves s0 to the newest end
    rememberSessionAgent('w', 's200', 'a');
    const sessions = Object.keys(stored().sessions);
    expect(sessions).toHaveLength(200);
    expect(sessions).not.toContain('w:s1');
    expect(sessions).toContain('w:s0');
    for (let i = 0; i < 51; i += 1) rememberWorkspaceAgent(`w${i}`, 'a');
    const workspaces = Object.keys(stored().workspaces);
    expect(workspaces).toHaveLength(50);
    expect(workspaces[0]).toBe('w1');
  });

  it('answers only with an available agent and trusts the session entry alone', () => {
    rememberSessionAgent('w', 's', 'gone');
    rememberWorkspaceAgent('w', 'build');
    expect(rememberedAgentFor('w', 's', agents('build'))).toBeUndefined();
  });

  it('forgets a workspace without touching one that shares its prefix', () => {
    rememberSessionAgent('w1', 's', 'a');
    rememberSessionAgent('w10', 's', 'b');
    forgetWorkspaceAgents('w1');
    expect(stored()).toEqual({ sessions: { 'w10:s': 'b' }, workspaces: { w10: 'b' } });
    forgetSessionAgent('w10', 's');
    expect(stored().sessions).toEqual({});
  });

  it('a blank name forgets the session and the default', () => {
    rememberSessionAgent('w', 's', 'a');
    rememberSessionAgent('w', 's', '  ');
    expect(stored()).toEqual({ sessions: {}, workspaces: {} });
  });

  it.each(['[1,2]', '42', 'not json', '{"sessions":[],"workspaces":{"w":"a","x":" ","y":3}}'])(
    'reads damaged memory %j as empty or cleaned',
    (text) => {
      localStorage.setItem(AGENT_MEMORY_KEY, text);
      resetAgentMemoryCache();
      expect(rememberedAgentFor('x', null, agents('a', ' '))).toBeUndefined();
      expect(rememberedAgentFor('y', null, agents('a'))).toBeUndefined();
    },
  );
});
