// The code highlighter's worker: Shiki with its JavaScript regex engine (a
// language's grammar loads here on first use). It answers each request once
// with the tokens and colours; the page keeps the results.
//
// Shiki stops tokenising a line after half a second by default and leaves the
// rest of it in one colour. Here nothing waits on the tokeniser but the
// block's own colours, and the first line of a language pays for compiling
// its grammar, which took longer than that on a busy machine: every line is
// tokenised whole, and only very long lines (minified code, data) stay plain.
import { type BundledLanguage, type BundledTheme, bundledLanguages, bundledLanguagesInfo, createHighlighter, type GrammarState, type ThemedToken } from 'shiki';
import { createJavaScriptRegexEngine } from 'shiki/engine/javascript';
import type { HighlightResult } from 'streamdown';

import type { HighlightReply, HighlightRequest } from './code-highlight-client';

type Highlighter = Awaited<ReturnType<typeof createHighlighter>>;
type Options = HighlightRequest['options'];

const scope = self as unknown as { postMessage(message: HighlightReply): void; onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null };
const engine = createJavaScriptRegexEngine({ forgiving: true });
const MAX_LINE_LENGTH = 20_000;
// Streaming blocks tokenise only the lines after the part they share with an earlier request.
const PREFIXES_KEPT = 4;

const aliases = new Map(bundledLanguagesInfo.flatMap((info) => (info.aliases ?? []).map((alias) => [alias, info.id] as const)));
const languageOf = (name: string): BundledLanguage | 'text' => {
  const wanted = name.trim().toLowerCase();
  const id = aliases.get(wanted) ?? wanted;
  return id in bundledLanguages ? (id as BundledLanguage) : 'text';
};
const themeName = (theme: unknown) => (typeof theme === 'string' ? theme : ((theme as { name?: string } | null)?.name ?? 'custom')) as BundledTheme;

const highlighters = new Map<string, Promise<Highlighter>>();
const highlighterFor = (language: string, themes: Options['themes']) => {
  const key = `${language}\u0000${themeName(themes[0])}\u0000${themeName(themes[1])}`;
  let highlighter = highlighters.get(key);
  if (!highlighter) {
    highlighter = createHighlighter({ themes: [...themes] as never, langs: language === 'text' ? [] : [language], engine });
    highlighters.set(key, highlighter);
  }
  return { key, highlighter };
};

interface Prefix {
  text: string;
  rows: ThemedToken[][];
  state: GrammarState | undefined;
}
const prefixes = new Map<string, Prefix[]>();

const shifted = (rows: ThemedToken[][], by: number) => (by === 0 ? rows : rows.map((row) => row.map((token) => ({ ...token, offset: token.offset + by }))));

function tokenize(highlighter: Highlighter, key: string, { code, language, themes }: Options) {
  const options = {
    lang: languageOf(language),
    themes: { light: themeName(themes[0]), dark: themeName(themes[1]) },
    tokenizeTimeLimit: 0,
    tokenizeMaxLineLength: MAX_LINE_LENGTH,
  };
  const kept = prefixes.get(key) ?? [];
  const reused = kept.find((prefix) => code.startsWith(prefix.text));
  let prefix: Prefix = reused ?? { text: '', rows: [], state: undefined };
  const lastLineStart = code.lastIndexOf('\n') + 1;
  if (lastLineStart > prefix.text.length) {
    // The complete lines after the shared part; the grammar's state carries into the last line.
    const added = highlighter.codeToTokens(code.slice(prefix.text.length, lastLineStart), { ...options, grammarState: prefix.state });
    added.tokens.pop();
    prefix = { text: code.slice(0, lastLineStart), rows: prefix.rows.concat(shifted(added.tokens, prefix.text.length)), state: added.grammarState };
  }
  prefixes.set(key, [prefix, ...kept.filter((other) => other !== reused && other !== prefix)].slice(0, PREFIXES_KEPT));
  const last = highlighter.codeToTokens(code.slice(lastLineStart), { ...options, grammarState: prefix.state });
  return { ...last, tokens: prefix.rows.concat(shifted(last.tokens, lastLineStart)) };
}

// Only what the page draws: the grammar's state is not data a message can carry.
const plain = ({ tokens, fg, bg, rootStyle }: ReturnType<typeof tokenize>): HighlightResult => ({ tokens, fg, bg, rootStyle });

scope.postMessage({ type: 'languages', languages: bundledLanguagesInfo.flatMap((info) => [info.id, ...(info.aliases ?? [])]) });
scope.onmessage = ({ data: { id, options } }) => {
  const { key, highlighter } = highlighterFor(languageOf(options.language), options.themes);
  void highlighter
    .then((loaded) => scope.postMessage({ type: 'result', id, result: plain(tokenize(loaded, key, options)) }))
    .catch((error: unknown) => console.error('Code highlighting failed:', error));
};
