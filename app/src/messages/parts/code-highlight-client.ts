// The page's side of the code highlighter, which runs in a worker: loading
// Shiki and compiling a language's grammar held the page's thread for a third
// of a second in the window, and tokenising each block ran between its
// frames. Finished results are kept here, so a row that mounts again (the
// timeline mounts only the rows near the view) draws its colours at once.
import type { CodeHighlighterPlugin, HighlightOptions, HighlightResult } from 'streamdown';

export interface HighlightRequest {
  id: number;
  options: HighlightOptions;
}

export type HighlightReply = { type: 'languages'; languages: string[] } | { type: 'result'; id: number; result: HighlightResult };

/** What the client needs of a worker (a fake in tests). */
export interface HighlightPort {
  postMessage(message: HighlightRequest): void;
  onmessage: ((event: MessageEvent<HighlightReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

const MAX_RESULTS = 1_000;
const MAX_CACHED_CHARACTERS = 2_000_000;

const themeName = (theme: unknown) => (typeof theme === 'string' ? theme : ((theme as { name?: string } | null)?.name ?? 'custom'));
const keyOf = (options: HighlightOptions) =>
  `${options.isIncomplete ? 1 : 0}\u0000${options.language}\u0000${themeName(options.themes[0])}\u0000${themeName(options.themes[1])}\u0000${options.code}`;

export function createWorkerCodePlugin(port: HighlightPort, themes: HighlightOptions['themes']): CodeHighlighterPlugin {
  // Least recently used first; a finished block's result only (a streaming one is superseded by the next).
  const results = new Map<string, HighlightResult>();
  let cachedCharacters = 0;
  // Callers waiting for each block's answer.
  const waiting = new Map<string, ((result: HighlightResult) => void)[]>();
  const keysById = new Map<number, { key: string; cache: boolean }>();
  let languages = new Set<string>();
  let nextId = 1;
  let broken = false;

  // Bounded by count and by the code it holds (the tokens grow with it).
  const remember = (key: string, result: HighlightResult) => {
    results.set(key, result);
    cachedCharacters += key.length;
    for (const [oldest] of results) {
      if (results.size <= MAX_RESULTS && cachedCharacters <= MAX_CACHED_CHARACTERS) break;
      if (oldest === key) break;
      results.delete(oldest);
      cachedCharacters -= oldest.length;
    }
  };

  port.onmessage = ({ data }) => {
    if (data.type === 'languages') return void (languages = new Set(data.languages));
    const asked = keysById.get(data.id);
    if (!asked) return;
    keysById.delete(data.id);
    const callbacks = waiting.get(asked.key) ?? [];
    waiting.delete(asked.key);
    if (asked.cache) remember(asked.key, data.result);
    for (const callback of callbacks) callback(data.result);
  };
  // A worker that cannot start leaves every block plain, as text without the highlighter is shown.
  port.onerror = () => {
    broken = true;
    waiting.clear();
    keysById.clear();
  };

  return {
    name: 'shiki',
    type: 'code-highlighter',
    getSupportedLanguages: () => [...languages] as ReturnType<CodeHighlighterPlugin['getSupportedLanguages']>,
    getThemes: () => themes,
    supportsLanguage: (language) => languages.has(String(language).trim().toLowerCase()),
    highlight(options, callback) {
      const key = keyOf(options);
      const known = results.get(key);
      if (known) {
        // Used again: it moves to the recent end.
        results.delete(key);
        results.set(key, known);
        return known;
      }
      if (broken) return null;
      const callbacks = waiting.get(key);
      if (callbacks) {
        if (callback) callbacks.push(callback);
        return null;
      }
      const id = nextId++;
      waiting.set(key, callback ? [callback] : []);
      keysById.set(id, { key, cache: !options.isIncomplete });
      port.postMessage({ id, options: { code: options.code, language: options.language, themes: options.themes, isIncomplete: options.isIncomplete } });
      return null;
    },
  };
}
