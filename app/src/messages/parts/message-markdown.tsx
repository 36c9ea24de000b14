import { memo, useMemo } from 'react';
import { defaultRehypePlugins, defaultRemarkPlugins, Streamdown, type Components } from 'streamdown';
import type { Pluggable, Plugin } from 'unified';

import { cn } from '@/lib/cn';
import { LinkSafetyProvider } from './link-safety-provider';
import { remarkHardBreaks } from './hard-breaks';
import { CODE_THEMES } from './markdown-plugins';
import { MarkdownCodeBlock, MarkdownEnvironmentContext, MarkdownImage, MarkdownInlineCode, MarkdownLink } from './markdown-elements';
import type { MessageResponseProps } from './message-response';
import { useMarkdownPlugins } from './use-markdown-plugins';

const [harden] = defaultRehypePlugins.harden as [Plugin, object];

// No raw HTML pass: HTML in an answer stays text. The sanitiser still drops
// event handlers and unknown attributes, and links keep only safe protocols.
const rehypePlugins: Pluggable[] = [
  defaultRehypePlugins.sanitize,
  defaultRehypePlugins.undoubleClobberPrefix,
  [harden, { allowedImagePrefixes: ['*'], allowedLinkPrefixes: ['*'], allowedProtocols: [], allowDataImages: true, linkBlockPolicy: 'text-only' }],
];

const hardBreakRemarkPlugins: Pluggable[] = [...Object.values(defaultRemarkPlugins), remarkHardBreaks];

const components: Components = {
  a: MarkdownLink,
  img: MarkdownImage,
  inlineCode: MarkdownInlineCode,
  code: MarkdownCodeBlock,
};

/** Markdown of a message through streamdown: streaming-aware, plugins loaded on demand, links confirmed. */
const MessageMarkdown = memo(function MessageMarkdown({ children, streaming = false, className, hardBreaks = false, workspaceConfig, onPreviewImage }: MessageResponseProps) {
  const plugins = useMarkdownPlugins(children);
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
          remarkPlugins={hardBreaks ? hardBreakRemarkPlugins : undefined}
          plugins={plugins}
          shikiTheme={CODE_THEMES}
          mermaid={{ config: { securityLevel: 'strict' } }}
          controls={{ code: false, mermaid: { fullscreen: false }, image: false }}
        >
          {children}
        </Streamdown>
      </MarkdownEnvironmentContext.Provider>
    </LinkSafetyProvider>
  );
});

export default MessageMarkdown;
