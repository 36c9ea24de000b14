// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { HighlightReply, HighlightRequest } from './code-highlight-client';

type Scope = { postMessage(message: HighlightReply): void; onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null };
const themes = ['one-light', 'one-dark-pro'] as HighlightRequest['options']['themes'];
type HighlightTokens = Extract<HighlightReply, { type: 'result' }>['result']['tokens'];

async function startWorker() {
  const replies: HighlightReply[] = [];
  const waiting = new Map<number, (tokens: HighlightTokens) => void>();
  const scope: Scope = {
    // What a worker's postMessage does to the reply: a structured clone, which throws on what it cannot carry.
    postMessage: (message) => {
      const reply = structuredClone(message);
      replies.push(reply);
      if (reply.type === 'result') waiting.get(reply.id)?.(reply.result.tokens);
    },
    onmessage: null,
  };
  vi.stubGlobal('self', scope);
  await import('./code-highlight-worker');
  let nextId = 1;
  const highlight = async (code: string, language = 'ts', isIncomplete = false) => {
    const id = nextId++;
    const answered = new Promise<HighlightTokens>((resolve) => waiting.set(id, resolve));
    scope.onmessage!({ data: { id, options: { code, language, themes, isIncomplete } } } as MessageEvent<HighlightRequest>);
    return answered;
  };
  return { replies, highlight };
}

const colourOf = (tokens: { content: string; htmlStyle?: Record<string, string> }[][], text: string) =>
  tokens.flat().find((token) => token.content.includes(text))?.htmlStyle?.color;

describe('the highlighter worker', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it('announces its languages and answers a block with coloured tokens that a message can carry', async () => {
    const { replies, highlight } = await startWorker();
    const languages = replies.find((reply) => reply.type === 'languages');
    expect(languages?.type === 'languages' && languages.languages).toEqual(expect.arrayContaining(['typescript', 'ts', 'python', 'py']));

    const tokens = await highlight('const answer = 42;');
    expect(tokens.flat().map((token) => token.content).join('')).toBe('const answer = 42;');
    // The keyword and the number are coloured differently in the light theme.
    expect(colourOf(tokens, 'const')).toMatch(/^#/);
    expect(colourOf(tokens, 'const')).not.toBe(colourOf(tokens, '42'));
  });

  it('colours a whole line however long the tokeniser takes on a busy machine', async () => {
    const { highlight } = await startWorker();
    await highlight('let warm = 1;');
    // Every reading of the clock a second later: a tokeniser with a time limit gives up after its first token.
    let now = Date.now();
    vi.spyOn(Date, 'now').mockImplementation(() => (now += 1_000));
    const tokens = await highlight('const answer = 42;');
    expect(colourOf(tokens, 'const')).toMatch(/^#/);
    expect(colourOf(tokens, '42')).toMatch(/^#/);
    expect(colourOf(tokens, 'const')).not.toBe(colourOf(tokens, '42'));
    expect(tokens.flat().length).toBeGreaterThan(3);
  });

  it('gives a block that grew while streaming the same tokens as the block read whole', async () => {
    const code = 'const text = `a\nb`;\n/* open\nstill comment */\nfunction f(x: number) {\n  return x * 2;\n}\n';
    const { highlight } = await startWorker();
    // Each update of a streaming block, line by line and mid-line, then the finished block.
    for (let end = 1; end < code.length; end += 7) await highlight(code.slice(0, end), 'typescript', true);
    const grown = await highlight(code, 'typescript');
    vi.resetModules();
    const { highlight: fresh } = await startWorker();
    expect(grown).toEqual(await fresh(code, 'typescript'));
    expect(colourOf(grown, 'still')).toBe(colourOf(grown, '/* open'));
  });

  it('leaves a very long line plain and an unknown language as text', async () => {
    const { highlight } = await startWorker();
    const long = `const data = "${'x'.repeat(25_000)}";`;
    const tokens = await highlight(`${long}\nconst n = 1;`);
    expect(tokens[0]).toHaveLength(1);
    expect(tokens[0][0].content).toBe(long);
    expect(colourOf(tokens, 'const n')).toBeUndefined(); // the next line is tokenised as usual
    expect(tokens[1].length).toBeGreaterThan(1);
    const unknown = await highlight('SELECT 1 FROM nowhere', 'no-such-language');
    expect(unknown.flat().map((token) => token.content).join('')).toBe('SELECT 1 FROM nowhere');
  });
});
