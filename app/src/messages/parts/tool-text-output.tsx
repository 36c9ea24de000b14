import { memo } from 'react';

import { CodeCopyButton } from './code-copy-button';

/** A tool's printed output as it came: every line, its spacing and columns, in a monospace block. */
export const ToolTextOutput = memo(function ToolTextOutput({ text }: { text: string }) {
  const shown = text.replace(/\r\n?/g, '\n');
  return (
    <div data-testid="tool-text-output" className="group/code relative overflow-hidden rounded-md border border-border bg-muted/40">
      <div data-testid="code-block-actions" className="absolute right-1 top-1 opacity-0 transition-opacity group-hover/code:opacity-100 focus-within:opacity-100">
        <CodeCopyButton code={text} />
      </div>
      <pre className="max-h-[28rem] overflow-auto whitespace-pre p-2 font-mono text-xs leading-5">{shown}</pre>
    </div>
  );
});
