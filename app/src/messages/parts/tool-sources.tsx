import { ChevronRight, Link2 } from 'lucide-react';

import { LinkSafetyProvider } from './link-safety-provider';
import { useLinkSafety } from './link-safety-context';
import type { ToolSource } from './tool-state';

function SourceList({ sources }: { sources: ToolSource[] }) {
  const { confirmLink } = useLinkSafety();
  return (
    <details className="group/sources text-xs" data-testid="message-tool-sources">
      <summary className="flex cursor-pointer list-none items-center gap-1 text-muted-foreground hover:text-foreground">
        <ChevronRight className="size-3 transition-transform group-open/sources:rotate-90" aria-hidden />
        {`Used ${sources.length} sources`}
      </summary>
      <ul className="mt-1 flex flex-col gap-0.5 pl-4">
        {sources.map((source, index) => (
          <li key={`${source.url}-${index}`}>
            <button type="button" className="inline-flex max-w-full items-center gap-1 text-left text-primary hover:underline" onClick={() => confirmLink(source.url)}>
              <Link2 className="size-3 shrink-0" aria-hidden />
              <span className="truncate">{source.title}</span>
            </button>
          </li>
        ))}
      </ul>
    </details>
  );
}

/** The sources a tool call used; they open in the browser after confirmation. */
export function ToolSources({ sources }: { sources: ToolSource[] }) {
  return (
    <LinkSafetyProvider>
      <SourceList sources={sources} />
    </LinkSafetyProvider>
  );
}
