import { describe, expect, it } from 'vitest';

import { OpencodeRequestError } from '@/clients/opencode/client';
import { refusedUnsent, retryDelayMs, unsentOf } from './send-retry';

describe('why a prompt was not sent', () => {
  it.each([
    ["OpenCode's error shape", new OpencodeRequestError('{"name":"BadRequest","data":{"message":"Session not found: ses_1"}}', 404), 'Session not found: ses_1'],
    ['a message of its own', new OpencodeRequestError('{"message":"Agent not found"}', 400), 'Agent not found'],
    ['plain text', new Error('Provider refused the prompt.'), 'Provider refused the prompt.'],
    ['JSON without a message', new OpencodeRequestError('{"name":"X"}', 500), '{"name":"X"}'],
  ])('a refusal in %s reads as its own words', (_, error, note) => {
    expect(refusedUnsent(error)).toEqual({ note, toast: note });
  });

  it('says at once why no engine is coming, and that none answered when none did', () => {
    expect(unsentOf({ failed: '引擎无法启动：Failed to write /d/tarnwell-workspaces.json' })).toEqual({
      note: '引擎无法启动：Failed to write /d/tarnwell-workspaces.json',
      toast: '消息未发送：引擎无法启动：Failed to write /d/tarnwell-workspaces.json',
    });
    expect(unsentOf(null)).toEqual({ note: '工作区引擎没有响应', toast: '工作区引擎没有响应，消息已放回输入框。' });
  });

  it('tries again at once, then waits longer each time, never more than 8 s', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(retryDelayMs)).toEqual([0, 500, 1000, 2000, 4000, 8000, 8000]);
  });
});
