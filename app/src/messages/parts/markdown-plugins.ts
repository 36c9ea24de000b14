// The heavy markdown pieces (Shiki, KaTeX, Mermaid) load on first use, each
// in its own chunk, so the first screen does not carry them.
import type { BundledTheme, CodeHighlighterPlugin, DiagramPlugin, MathPlugin } from 'streamdown';

export const CODE_THEMES: [BundledTheme, BundledTheme] = ['one-light', 'one-dark-pro'];

let codePlugin: Promise<CodeHighlighterPlugin> | null = null;
let mathPlugin: Promise<MathPlugin> | null = null;
let mermaidPlugin: Promise<DiagramPlugin> | null = null;

export function loadCodePlugin(): Promise<CodeHighlighterPlugin> {
  codePlugin ??= import('@streamdown/code').then(({ createCodePlugin }) => createCodePlugin({ themes: CODE_THEMES as never }) as CodeHighlighterPlugin);
  return codePlugin;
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
