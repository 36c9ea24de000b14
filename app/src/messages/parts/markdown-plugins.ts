// The heavy markdown pieces load on first use, so the first screen does not
// carry them: KaTeX and Mermaid in their own chunks, Shiki in a worker.
import type { BundledTheme, CodeHighlighterPlugin, DiagramPlugin, HighlightResult, HighlightToken, MathPlugin } from 'streamdown';

import { createWorkerCodePlugin } from './code-highlight-client';

export const CODE_THEMES: [BundledTheme, BundledTheme] = ['one-light', 'one-dark-pro'];

let codePlugin: Promise<CodeHighlighterPlugin> | null = null;
let mathPlugin: Promise<MathPlugin> | null = null;
let mermaidPlugin: Promise<DiagramPlugin> | null = null;

/** The highlighter, in its worker (started on first use); without one, code shows plain. */
export function loadCodePlugin(): Promise<CodeHighlighterPlugin> {
  codePlugin ??= new Promise((resolve) => {
    const worker = new Worker(new URL('./code-highlight-worker.ts', import.meta.url), { type: 'module', name: 'code-highlight' });
    resolve(highlightWholeLines(createWorkerCodePlugin(worker, CODE_THEMES)));
  });
  return codePlugin;
}

const plainToken = (content: string, offset: number): HighlightToken => ({ content, color: 'inherit', bgColor: 'transparent', htmlStyle: {}, offset });

/**
 * A code block still streaming is highlighted up to its last whole line; the
 * line being written shows plain until it ends. The highlighter keeps whole
 * lines, so each line is tokenised once instead of the block's last line on
 * every frame of the reply.
 */
export function highlightWholeLines(plugin: CodeHighlighterPlugin): CodeHighlighterPlugin {
  const highlight: CodeHighlighterPlugin['highlight'] = (options, callback) => {
    if (!options.isIncomplete) return plugin.highlight(options, callback);
    const { code } = options;
    const cut = code.lastIndexOf('\n') + 1;
    const tail = plainToken(code.slice(cut), cut);
    if (cut === 0) return { bg: 'transparent', fg: 'inherit', tokens: [[tail]] };
    // The whole lines end in a newline: their last row is the empty line after it, where the written line goes.
    const withTail = (result: HighlightResult): HighlightResult => {
      const last = result.tokens.at(-1);
      const rows = last && last.every((token) => !token.content) ? result.tokens.slice(0, -1) : result.tokens;
      return { ...result, tokens: [...rows, [tail]] };
    };
    const whole = plugin.highlight({ ...options, code: code.slice(0, cut), isIncomplete: false }, callback && ((result) => callback(withTail(result))));
    return whole && withTail(whole);
  };
  return { ...plugin, highlight };
}

export function loadMathPlugin(): Promise<MathPlugin> {
  mathPlugin ??= Promise.all([import('@streamdown/math'), import('katex/dist/katex.min.css')]).then(([{ math }]) => math as MathPlugin);
  return mathPlugin;
}

export function loadMermaidPlugin(): Promise<DiagramPlugin> {
  // Strict: labels are escaped and diagrams cannot carry scripts or click handlers.
  mermaidPlugin ??= import('@streamdown/mermaid').then(
    ({ createMermaidPlugin }) => createMermaidPlugin({ config: { securityLevel: 'strict', startOnLoad: false } }) as DiagramPlugin,
  );
  return mermaidPlugin;
}

/** Math is loaded only for texts that may hold it, diagrams only for texts with a mermaid fence. */
export const mayHoldMath = (text: string) => text.includes('$$') || text.includes('\\(') || text.includes('\\[');
export const mayHoldMermaid = (text: string) => /(```|~~~)\s*mermaid/i.test(text);
