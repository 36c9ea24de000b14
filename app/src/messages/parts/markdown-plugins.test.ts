// @vitest-environment node
import type { CodeHighlighterPlugin, HighlightOptions, HighlightResult } from 'streamdown';
import { describe, expect, it } from 'vitest';

import { highlightWholeLines } from './markdown-plugins';

/** A highlighter that colours every character of a line and records what it was asked; `ready` decides whether it answers at once. */
function fakeHighlighter(ready: (code: string) => boolean) {
  const asked: { code: string; isIncomplete: boolean }[] = [];
  const pending: (() => void)[] = [];
  const tokens = (code: string): HighlightResult => ({
    fg: '#000',
    tokens: code.split('\n').map((line) => (line ? [{ content: line, color: 'red', offset: 0 }] : [])),
  });
  const plugin = {
    name: 'shiki',
    type: 'code-highlighter',
    getSupportedLanguages: () => ['ts'],
    getThemes: () => ['a', 'b'],
    supportsLanguage: () => true,
    highlight(options: HighlightOptions, callback?: (result: HighlightResult) => void) {
      asked.push({ code: options.code, isIncomplete: Boolean(options.isIncomplete) });
      if (ready(options.code)) return tokens(options.code);
      pending.push(() => callback?.(tokens(options.code)));
      return null;
    },
  } as unknown as CodeHighlighterPlugin;
  return { plugin, asked, pending };
}

const ask = (plugin: CodeHighlighterPlugin, code: string, isIncomplete: boolean, callback?: (result: HighlightResult) => void) =>
  plugin.highlight({ code, isIncomplete, language: 'ts', themes: ['a', 'b'] } as HighlightOptions, callback);
const texts = (result: HighlightResult | null) => result?.tokens.map((row) => row.map((t) => `${t.content}${t.color === 'red' ? '*' : ''}`).join(''));

describe('highlighting a streaming code block by whole lines', () => {
  it.each([
    ['a finished block goes to the highlighter as it is', 'a\nb', false, ['a*', 'b*'], [{ code: 'a\nb', isIncomplete: false }]],
    ['a first line being written shows plain, without asking', 'con', true, ['con'], []],
    ['whole lines are highlighted, the line being written is plain', 'a\nb\nco', true, ['a*', 'b*', 'co'], [{ code: 'a\nb\n', isIncomplete: false }]],
    ['a block that just ended a line gets an empty plain line after it', 'a\n', true, ['a*', ''], [{ code: 'a\n', isIncomplete: false }]],
  ])('%s', (_name, code, incomplete, shown, asked) => {
    const fake = fakeHighlighter(() => true);
    const result = ask(highlightWholeLines(fake.plugin), code, incomplete);
    expect(texts(result)).toEqual(shown);
    expect(fake.asked).toEqual(asked);
  });

  it('asks for the same whole lines while the last line grows, and hands a late answer over with the line as it was asked', () => {
    const fake = fakeHighlighter(() => false);
    const plugin = highlightWholeLines(fake.plugin);
    const answers: HighlightResult[] = [];
    expect(ask(plugin, 'a\nb', true, (r) => answers.push(r))).toBeNull();
    ask(plugin, 'a\nbc', true, (r) => answers.push(r));
    expect(fake.asked.map((a) => a.code)).toEqual(['a\n', 'a\n']);
    fake.pending.forEach((answer) => answer());
    expect(answers.map(texts)).toEqual([
      ['a*', 'b'],
      ['a*', 'bc'],
    ]);
    // The offset of the plain line is where it starts in the block.
    expect(answers[1].tokens[1][0].offset).toBe(2);
  });
});
