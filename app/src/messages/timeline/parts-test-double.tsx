// Light stand-ins for the part renderers in timeline tests: they draw their
// inputs as plain elements and count their renders per message.
import type { ReactNode } from 'react';

import type { StreamPart } from '@/workspace/events/message-folds';

export const renderCounts = new Map<string, number>();
const count = (key: string) => renderCounts.set(key, (renderCounts.get(key) ?? 0) + 1);
const messageOf = (streamKey: string) => streamKey.split(':')[0];

export interface ImageRecord {
  src: string;
  alt: string;
  title: string;
}

export function StreamingTextBlock({ text, streamKey, streaming }: { text: string; streamKey: string; streaming: boolean }) {
  count(messageOf(streamKey));
  return (
    <p data-testid="text-block" data-stream-key={streamKey} data-streaming={String(streaming)}>
      {text}
    </p>
  );
}

export function UserTextBlock({ text, messageId }: { text: string; messageId: string }) {
  count(messageId);
  return (
    <p data-testid="text-block" data-user-text="">
      {text}
    </p>
  );
}

export function ReasoningBlock({ text, streamKey, streaming }: { text: string; streamKey: string; streaming: boolean }) {
  count(messageOf(streamKey));
  return (
    <p data-testid="reasoning-block" data-stream-key={streamKey} data-streaming={String(streaming)}>
      {text}
    </p>
  );
}

export function MessagePartView({ part, messageId, streaming }: { part: StreamPart; messageId: string; streaming: boolean }) {
  count(messageId);
  return <div data-testid="part-view" data-part-type={part.type} data-streaming={String(streaming)} />;
}

export const ToolCallDisclosure = ({ part }: { part: StreamPart }) => <div data-testid="tool-call" data-part-id={part.id} />;
export const ToolDetails = ({ part, density }: { part: StreamPart; density: string }) => <div data-testid="tool-details" data-part-id={part.id} data-density={density} />;
export const QuestionToolSummary = ({ part }: { part: StreamPart }) => <div data-testid="message-question-tool-summary" data-part-id={part.id} />;
export function ImagePreviewDialog({ image }: { image: ImageRecord | null }) {
  count('image-preview-dialog');
  return image ? <div role="dialog">{image.title}</div> : null;
}
export const SessionCommandToken = ({ source, value }: { source: string; value: string }) => (
  <span data-testid="session-command-token" data-source={source}>
    {value}
  </span>
);
export const SlashCommandDisplay = ({ command }: { command?: { command?: string; arguments?: string; source?: string } | null }) => (
  <div data-testid="message-slash-command">
    <SessionCommandToken source={command?.source ?? ''} value={command?.command ?? ''} />
    {command?.arguments ? <span data-testid="message-slash-command-arguments">{command.arguments}</span> : null}
  </div>
);
export const LinkSafetyProvider = ({ children }: { children: ReactNode }) => <>{children}</>;
export const isQuestionTool = (part: StreamPart) => part.type === 'tool' && String(part.tool ?? '').trim().toLowerCase() === 'question';
export const SessionEmptyState = ({ title, subtitle, hint }: { title: string; subtitle: string; hint: string }) => (
  <div data-testid="session-empty-state">
    {title} {subtitle} {hint}
  </div>
);
export const CopyButton = ({ text, label }: { text: string | (() => string); label: string }) => (
  <button type="button" aria-label={label} data-copy-text={typeof text === 'string' ? text : text()} />
);
