import { memo, useEffect, useState, type CSSProperties } from 'react';
import type { HighlightResult, HighlightToken } from 'streamdown';

import { cn } from '@/lib/cn';
import { CodeCopyButton } from './code-copy-button';
import { CODE_THEMES, loadCodePlugin } from './markdown-plugins';

export interface CodeBlockProps {
  code: string;
  language?: string;
  lineNumbers?: boolean;
  incomplete?: boolean;
  className?: string;
}

function useHighlight(code: string, language: string, incomplete: boolean): HighlightResult | null {
  const [result, setResult] = useState<HighlightResult | null>(null);
  useEffect(() => {
    let live = true;
    loadCodePlugin().then(
      (plugin) => {
        const options = { code, language: language || 'text', themes: CODE_THEMES, isIncomplete: incomplete };
        const ready = plugin.highlight(options, (later) => live && setResult(later));
        if (ready && live) setResult(ready);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [code, language, incomplete]);
  return result;
}

/** Code with its language, light and dark highlighting (the scheme picks one) and a copy action. */
export const CodeBlock = memo(function CodeBlock({ code, language = '', lineNumbers = false, incomplete = false, className }: CodeBlockProps) {
  const label = language.trim().toLowerCase();
  const highlighted = useHighlight(code, label, incomplete);
  const lines: HighlightToken[][] = highlighted?.tokens ?? code.split('\n').map((line) => [{ content: line }]);
  return (
    <div data-testid="code-block" data-language={label || undefined} className={cn('group/code relative my-2 overflow-hidden rounded-md border border-border bg-muted/40', className)}>
      <div className="flex h-7 items-center justify-between border-b border-border/60 px-2 text-xs text-muted-foreground">
        <span className="font-mono lowercase">{label || 'text'}</span>
        <div data-testid="code-block-actions" className="opacity-0 transition-opacity group-hover/code:opacity-100 focus-within:opacity-100">
          <CodeCopyButton code={code} />
        </div>
      </div>
      <pre className="max-h-[28rem] overflow-auto p-2 text-xs leading-5">
        <code className="font-mono">
          {lines.map((tokens, row) => (
            <span key={row} className="block min-h-5">
              {lineNumbers ? <span className="mr-3 inline-block w-6 select-none text-right text-muted-foreground/60">{row + 1}</span> : null}
              {tokens.map((token, index) => (
                <span key={index} style={token.htmlStyle as CSSProperties | undefined} className="dark:text-(--shiki-dark)!">
                  {token.content}
                </span>
              ))}
            </span>
          ))}
        </code>
      </pre>
    </div>
  );
});
