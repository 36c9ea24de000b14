// Element overrides of message markdown: links ask first, images become
// message images (remote ones a placeholder until loaded), inline code naming a local file becomes a file reference.
import { createContext, useContext, type ComponentProps, type ReactNode } from 'react';
import { defaultComponents, useIsCodeFenceIncomplete, type ExtraProps } from 'streamdown';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { CodeBlock } from './code-block';
import type { ImageRecord } from './image-record';
import { useLinkSafety } from './link-safety-context';
import { LocalFileReference } from './local-file-reference';
import { localPathOfInlineCode } from './local-paths';
import { GuardedMessageImage } from './remote-image-placeholder';

export interface MarkdownEnvironment {
  workspaceConfig?: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

export const MarkdownEnvironmentContext = createContext<MarkdownEnvironment>({});

const INCOMPLETE_LINK = 'streamdown:incomplete-link';

export function MarkdownLink({ href, children }: ComponentProps<'a'> & ExtraProps) {
  const { confirmLink } = useLinkSafety();
  const url = typeof href === 'string' ? href : '';
  return (
    <button
      type="button"
      data-testid="message-markdown-link"
      className="inline cursor-pointer break-words text-left font-medium text-primary underline underline-offset-2 hover:opacity-80"
      onClick={() => {
        if (url && url !== INCOMPLETE_LINK) confirmLink(url);
      }}
    >
      {children}
    </button>
  );
}

export function MarkdownImage({ src, alt, title }: ComponentProps<'img'> & ExtraProps) {
  const { onPreviewImage } = useContext(MarkdownEnvironmentContext);
  const source = typeof src === 'string' ? src.trim() : '';
  if (!source) return null;
  const image = { src: source, alt: alt ?? '', title: title ?? '' };
  // An address the agent wrote loads only when the user asks for it.
  return <GuardedMessageImage image={image} testId="message-markdown-image" onPreviewImage={onPreviewImage} />;
}

const textOf = (children: ReactNode): string => (Array.isArray(children) ? children.map(textOf).join('') : typeof children === 'string' || typeof children === 'number' ? String(children) : '');

export function MarkdownInlineCode({ children, className }: ComponentProps<'code'> & ExtraProps) {
  const { workspaceConfig } = useContext(MarkdownEnvironmentContext);
  const reference = localPathOfInlineCode(textOf(children));
  if (reference) return <LocalFileReference path={reference.path} label={reference.label} workspaceConfig={workspaceConfig} />;
  return <code className={className ?? 'rounded bg-muted px-1 py-0.5 font-mono text-[0.85em]'}>{children}</code>;
}

export function MarkdownCodeBlock(props: ComponentProps<'code'> & ExtraProps) {
  const incomplete = useIsCodeFenceIncomplete();
  const language = /language-([^\s]+)/.exec(props.className ?? '')?.[1] ?? '';
  if (language === 'mermaid') {
    const Default = defaultComponents.code;
    return <Default {...props} />;
  }
  return <CodeBlock code={textOf(props.children).replace(/\n$/, '')} language={language} incomplete={incomplete} lineNumbers />;
}
