// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { HighlightReply, HighlightRequest } from './code-highlight-client';

describe('the highlighter worker', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('announces its languages and answers a block with coloured tokens that a message can carry', async () => {
    const replies: HighlightReply[] = [];
    const scope: { postMessage(message: HighlightReply): void; onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null } = {
      // What a worker's postMessage does to the reply: a structured clone, which throws on what it cannot carry.
      postMessage: (message) => void replies.push(structuredClone(message)),
      onmessage: null,
    };
    vi.stubGlobal('self', scope);
    await import('./code-highlight-worker');

    const languages = replies.find((reply) => reply.type === 'languages');
    expect(languages?.type === 'languages' && languages.languages).toEqual(expect.arrayContaining(['typescript', 'ts', 'python', 'py']));

    scope.onmessage!({ data: { id: 7, options: { code: 'const answer = 42;', language: 'ts', themes: ['one-light', 'one-dark-pro'] } } } as MessageEvent<HighlightRequest>);
    await vi.waitFor(() => expect(replies.some((reply) => reply.type === 'result')).toBe(true), { timeout: 30_000 });
    const result = replies.find((reply) => reply.type === 'result');
    if (result?.type !== 'result') throw new Error('no result');
    expect(result.id).toBe(7);
    const tokens = result.result.tokens.flat();
    expect(tokens.map((token) => token.content).join('')).toBe('const answer = 42;');
    // The keyword and the number are coloured differently in the light theme.
    const colour = (text: string) => tokens.find((token) => token.content.includes(text))?.htmlStyle?.color;
    expect(colour('const')).toMatch(/^#/);
    expect(colour('const')).not.toBe(colour('42'));
  });
});
