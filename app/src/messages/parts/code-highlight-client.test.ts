// @vitest-environment node
import type { HighlightOptions, HighlightResult } from 'streamdown';
import { describe, expect, it, vi } from 'vitest';

import { createWorkerCodePlugin, type HighlightPort, type HighlightReply, type HighlightRequest } from './code-highlight-client';

/** A worker stand-in that records requests and answers them when told. */
function fakePort() {
  const sent: HighlightRequest[] = [];
  const port: HighlightPort = { postMessage: (message) => void sent.push(structuredClone(message)), onmessage: null, onerror: null };
  const reply = (message: HighlightReply) => port.onmessage?.({ data: message } as MessageEvent<HighlightReply>);
  const answer = (request: HighlightRequest) => reply({ type: 'result', id: request.id, result: tokensOf(request.options.code) });
  return { port, sent, reply, answer };
}

const tokensOf = (code: string): HighlightResult => ({ fg: '#000', tokens: code.split('\n').map((line) => [{ content: line, color: 'red', offset: 0 }]) });
const options = (code: string, extra: Partial<HighlightOptions> = {}) => ({ code, language: 'ts', themes: ['one-light', 'one-dark-pro'], ...extra }) as HighlightOptions;

describe('the highlighter worker as seen from the page', () => {
  it('asks the worker once, hands the answer to the caller, then answers the same block at once', () => {
    const { port, sent, answer } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    const callback = vi.fn();
    expect(plugin.highlight(options('const a = 1;'), callback)).toBeNull();
    expect(sent).toEqual([{ id: 1, options: { code: 'const a = 1;', language: 'ts', themes: ['one-light', 'one-dark-pro'], isIncomplete: undefined } }]);
    answer(sent[0]);
    expect(callback).toHaveBeenCalledWith(tokensOf('const a = 1;'));
    expect(plugin.highlight(options('const a = 1;'))).toEqual(tokensOf('const a = 1;'));
    expect(sent).toHaveLength(1);
  });

  it('sends only what the worker needs, whatever else the caller passed', () => {
    const { port, sent } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    plugin.highlight({ ...options('x'), onDone: () => {} } as unknown as HighlightOptions);
    expect(Object.keys(sent[0].options).sort()).toEqual(['code', 'isIncomplete', 'language', 'themes']);
  });

  it('joins callers that wait for the same block into one request', () => {
    const { port, sent, answer } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    const first = vi.fn();
    const second = vi.fn();
    plugin.highlight(options('same'), first);
    plugin.highlight(options('same'), second);
    plugin.highlight(options('other'), vi.fn());
    expect(sent.map((request) => request.options.code)).toEqual(['same', 'other']);
    answer(sent[0]);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a block still streaming is asked for each time (its answer is superseded)', options('a', { isIncomplete: true }), 3],
    ['the same code in another language is a different block', options('a', { language: 'py' as never }), 2],
    ['a finished block is asked for once', options('a'), 1],
  ])('%s', (_name, asked, requests) => {
    const { port, sent, answer } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    plugin.highlight(options('a'));
    answer(sent[0]);
    plugin.highlight(asked);
    if (sent.length > 1) answer(sent[1]);
    plugin.highlight(asked);
    expect(sent).toHaveLength(requests);
  });

  it('keeps the most recently used results when it holds too many', () => {
    const { port, sent, answer } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    for (let n = 0; n < 1_001; n++) {
      plugin.highlight(options(`block ${n}`));
      answer(sent[n]);
      // Block 0 is drawn again and again (a row that stays in view).
      expect(plugin.highlight(options('block 0'))).not.toBeNull();
    }
    expect(plugin.highlight(options('block 1'))).toBeNull();
    expect(plugin.highlight(options('block 1000'))).not.toBeNull();
  });

  it('bounds the code it keeps, not only the number of blocks', () => {
    const { port, sent, answer } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    const big = (n: number) => `${n}`.padEnd(600_000, 'x');
    for (let n = 0; n < 4; n++) {
      plugin.highlight(options(big(n)));
      answer(sent[n]);
    }
    expect(plugin.highlight(options(big(0)))).toBeNull();
    expect(plugin.highlight(options(big(3)))).not.toBeNull();
  });

  it('leaves code plain once the worker failed to start, and ignores answers nobody asked for', () => {
    const { port, sent, reply } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    const callback = vi.fn();
    plugin.highlight(options('before'), callback);
    reply({ type: 'result', id: 99, result: tokensOf('stray') });
    port.onerror?.({} as ErrorEvent);
    reply({ type: 'result', id: sent[0].id, result: tokensOf('before') });
    expect(callback).not.toHaveBeenCalled();
    expect(plugin.highlight(options('after'))).toBeNull();
    expect(sent).toHaveLength(1);
  });

  it('knows the languages the worker announced, by name or alias', () => {
    const { port, reply } = fakePort();
    const plugin = createWorkerCodePlugin(port, ['one-light', 'one-dark-pro']);
    expect(plugin.supportsLanguage('ts' as never)).toBe(false);
    reply({ type: 'languages', languages: ['typescript', 'ts'] });
    expect(['ts', 'TypeScript', 'cobolx'].map((language) => plugin.supportsLanguage(language as never))).toEqual([true, true, false]);
  });
});
