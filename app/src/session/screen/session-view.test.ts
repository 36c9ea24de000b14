import { describe, expect, it } from 'vitest';

import type { SessionMessage } from '@/clients/prompts/messages';
import {
  controlsFromHistory,
  hasEarlierMessages,
  isSessionLoading,
  searchCounterText,
  sendControlsOf,
  sessionScreenTitle,
  syncKey,
  visibleMessages,
} from './session-view';

const message = (id: string, info: Record<string, unknown> = {}): SessionMessage => ({ info: { id, role: 'assistant', ...info }, parts: [] });

describe('visibleMessages', () => {
  const messages = [message('msg_a'), message('msg_b'), message('msg_c')];

  it('keeps only the messages before the revert point', () => {
    expect(visibleMessages(messages, { revert: { messageID: 'msg_b' } }).map((m) => m.info.id)).toEqual(['msg_a']);
  });

  it.each([null, {}, { revert: null }, { revert: { messageID: '' } }])('shows everything without a revert point (%j)', (session) => {
    expect(visibleMessages(messages, session)).toBe(messages);
  });
});

describe('isSessionLoading and syncKey', () => {
  const base = { sessionId: 's1', messageCount: 0, awaitingCommands: false, pagePending: false, pageFetching: false };
  it.each([
    ['the page is pending', { pagePending: true }, true],
    ['the page is fetching', { pageFetching: true }, true],
    ['messages are shown while refetching', { pageFetching: true, messageCount: 3 }, false],
    ['no session', { sessionId: null, pagePending: true }, false],
    ['messages wait for the first command list', { messageCount: 3, awaitingCommands: true }, true],
    ['loaded and empty', {}, false],
  ])('%s', (_name, patch, expected) => {
    expect(isSessionLoading({ ...base, ...patch })).toBe(expected);
  });

  it('joins session, fetch status and count while loading only', () => {
    expect(syncKey(true, 's1', 'fetching', 0)).toBe('s1:fetching:0');
    expect(syncKey(true, null, 'idle', 0)).toBe('draft:idle:0');
    expect(syncKey(false, 's1', 'fetching', 0)).toBeNull();
  });
});

describe('sessionScreenTitle', () => {
  it.each([
    ['Fix the build', 's1', false, 'Fix the build'],
    ['New session - 2025-01-02T03:04:05.678Z', 's1', false, '新会话'],
    [undefined, 's1', true, '正在同步对话'],
    ['  ', 's1', false, '会话'],
    [undefined, null, false, '新会话'],
  ])('%j for session %j (loading %j) reads %s', (title, sessionId, loading, expected) => {
    expect(sessionScreenTitle(title, sessionId, loading)).toBe(expected);
  });
});

describe('hasEarlierMessages', () => {
  it.each([
    ['s1', '', 120, 120, true],
    ['s1', '', 119, 120, false],
    ['s1', 'find', 240, 120, false],
    [null, '', 120, 120, false],
  ])('session %j, query %j, %i of %i -> %j', (sessionId, query, count, size, expected) => {
    expect(hasEarlierMessages(sessionId, query, count, size)).toBe(expected);
  });
});

describe('controlsFromHistory', () => {
  it('takes the newest agent and the newest complete model reference', () => {
    const messages = [
      message('1', { agent: 'plan', providerID: 'openai', modelID: 'gpt-5' }),
      message('2', { agent: 'build', providerID: 'anthropic' }),
      message('3', { role: 'user', agent: ' ' }),
    ];
    expect(controlsFromHistory(messages)).toEqual({ agent: 'build', modelRef: 'openai/gpt-5' });
  });

  it('reads the model of a user message', () => {
    expect(controlsFromHistory([message('1', { role: 'user', model: { providerID: 'p', modelID: 'm' } })])).toEqual({ modelRef: 'p/m' });
  });

  it('gives nothing when no message names either', () => {
    expect(controlsFromHistory([message('1'), message('2', { providerID: 'p' })])).toBeNull();
  });
});

describe('sendControlsOf', () => {
  it('trims and parses, leaving out what is unset or invalid', () => {
    expect(sendControlsOf({ agent: ' build ', modelRef: 'openai/gpt-5', variant: ' high ' })).toEqual({
      agent: 'build',
      model: { providerID: 'openai', modelID: 'gpt-5' },
      variant: 'high',
    });
    expect(sendControlsOf({ agent: null, modelRef: 'nonsense', variant: '' })).toEqual({});
  });
});

describe('searchCounterText', () => {
  it.each([
    ['', 0, 0, '输入后搜索'],
    ['x', 0, 0, '无匹配'],
    ['x', 0, 3, '1 / 3'],
    ['x', 5, 3, '3 / 3'],
  ])('query %j index %i of %i -> %s', (query, index, total, expected) => {
    expect(searchCounterText(query, index, total)).toBe(expected);
  });
});
