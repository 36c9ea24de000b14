import { memo, useMemo } from 'react';
import { defaultRehypePlugins, defaultRemarkPlugins, Streamdown, type Components } from 'streamdown';
import type { Pluggable, Plugin } from 'unified';

import { useAppliedTheme } from '@/core/bridge/use-applied-theme';
import { cn } from '@/lib/cn';
import { LinkSafetyProvider } from './link-safety-provider';
import { remarkHardBreaks } from './hard-breaks';
import { CODE_THEMES } from './markdown-plugins';
import { MarkdownCodeBlock, MarkdownEnvironmentContext, MarkdownImage, MarkdownInlineCode, MarkdownLink } from './markdown-elements';
import type { MessageResponseProps } from './message-response';
import { useMarkdownPlugins } from './use-markdown-plugins';

const [harden] = defaultRehypePlugins.harden as [Plugin, object];

/**
 * A plugin with its options bound in. The markdown renderer caches its
 * processor under a key made from the plugin list, and writes each plugin's
 * options into that key (the sanitiser's whole schema) every time a block
 * renders, that is on every frame of a streaming reply; a plugin without
 * options counts by identity alone.
 */
export function boundPlugin(pluggable: Pluggable): Pluggable {
  if (!Array.isArray(pluggable)) return pluggable;
  const [plugin, ...options] = pluggable as unknown as [(this: unknown, ...options: unknown[]) => unknown, ...unknown[]];
  return function withOptions(this: unknown) {
    return plugin.apply(this, options);
  } as Plugin;
}

// No raw HTML pass: HTML in an answer stays text. The sanitiser still drops
// event handlers and unknown attributes, and links keep only safe protocols.
const hardenedRehypePlugins: Pluggable[] = [
  defaultRehypePlugins.sanitize,
  defaultRehypePlugins.undoubleClobberPrefix,
  [harden, { allowedImagePrefixes: ['*'], allowedLinkPrefixes: ['*'], allowedProtocols: [], allowDataImages: true, linkBlockPolicy: 'text-only' }],
];
const rehypePlugins = hardenedRehypePlugins.map(boundPlugin);

const remarkPlugins: Pluggable[] = Object.values(defaultRemarkPlugins).map(boundPlugin);
const hardBreakRemarkPlugins: Pluggable[] = [...remarkPlugins, remarkHardBreaks];

const lightMermaid = { config: { securityLevel: 'strict', theme: 'default' } } as const;
const darkMermaid = { config: { securityLevel: 'strict', theme: 'dark' } } as const;

const components: Components = {
  a: MarkdownLink,
  img: MarkdownImage,
  inlineCode: MarkdownInlineCode,
  code: MarkdownCodeBlock,
};

/** Markdown of a message through streamdown: streaming-aware, plugins loaded on demand, links confirmed. */
const MessageMarkdown = memo(function MessageMarkdown({ children, streaming = false, className, hardBreaks = false, workspaceConfig, onPreviewImage }: MessageResponseProps) {
  const loadedPlugins = useMarkdownPlugins(children);
  // Diagrams follow the colour scheme: the default theme's dark lines vanish on a dark page.
  const mermaid = useAppliedTheme() === 'dark' ? darkMermaid : lightMermaid;
  // The renderer skips a render unless one of the props it compares changed,
  // and the diagram settings are not among them; a new plugin set per scheme
  // makes a switch reach the diagrams already drawn, which then draw again.
  const plugins = useMemo(() => ({ ...loadedPlugins }), [loadedPlugins, mermaid]);
  const environment = useMemo(() => ({ workspaceConfig, onPreviewImage }), [workspaceConfig, onPreviewImage]);
  return (
    <LinkSafetyProvider>
      <MarkdownEnvironmentContext.Provider value={environment}>
        <Streamdown
          className={cn('min-w-0 break-words text-sm leading-relaxed [&>*:first-child]:mt-0 [&>*:last-child]:mb-0', className)}
          mode={streaming ? 'streaming' : 'static'}
          isAnimating={streaming}
          components={components}
          rehypePlugins={rehypePlugins}
          remarkPlugins={hardBreaks ? hardBreakRemarkPlugins : remarkPlugins}
          plugins={plugins}
          shikiTheme={CODE_THEMES}
          mermaid={mermaid}
          controls={{ code: false, mermaid: { fullscreen: false }, image: false }}
        >
          {children}
        </Streamdown>
      </MarkdownEnvironmentContext.Provider>
    </LinkSafetyProvider>
  );
});

export default MessageMarkdown;
