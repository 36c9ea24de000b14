// The markdown renderer and its parser stack load with the first message that
// needs them, so the empty session page stays light; until then the text
// shows as it is.
import { lazy, memo, Suspense } from 'react';

import { cn } from '@/lib/cn';
import type { MarkdownEnvironment } from './markdown-elements';

export interface MessageResponseProps extends MarkdownEnvironment {
  children: string;
  streaming?: boolean;
  className?: string;
  /** Keep every line break of the text (what a user typed), not only paragraph breaks. */
  hardBreaks?: boolean;
}

type Markdown = typeof import('./message-markdown').default;
let loaded: Markdown | null = null;

/** Starts loading the renderer; resolves once it draws synchronously. */
export function preloadMessageMarkdown(): Promise<Markdown> {
  return import('./message-markdown').then((module) => (loaded = module.default));
}

const LazyMarkdown = lazy(() => preloadMessageMarkdown().then((component) => ({ default: component })));

/** Markdown of a message: streaming-aware, plugins loaded on demand, links confirmed. */
export const MessageResponse = memo(function MessageResponse(props: MessageResponseProps) {
  if (loaded) {
    const Loaded = loaded;
    return <Loaded {...props} />;
  }
  const fallback = <div className={cn('min-w-0 whitespace-pre-wrap break-words text-sm leading-relaxed', props.className)}>{props.children}</div>;
  return (
    <Suspense fallback={fallback}>
      <LazyMarkdown {...props} />
    </Suspense>
  );
});
