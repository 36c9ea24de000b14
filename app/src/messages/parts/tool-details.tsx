import { ExternalLink } from 'lucide-react';
import { memo } from 'react';

import { normalizeDiagnostics } from '@/clients/prompts/messages';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { stringifyRedacted } from '@/lib/redact';
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord } from '@/workspace/events/stream-event';
import { Button } from '@/ui/button';
import { cn } from '@/lib/cn';
import { CodeBlock } from './code-block';
import { CopyButton } from './copy-button';
import type { ImageRecord } from './image-record';
import { MessageResponse } from './message-response';
import { ToolAttachments } from './tool-attachments';
import { ToolSection } from './tool-section';
import { ToolSources } from './tool-sources';
import { toolOutputKind } from './tool-output';
import { ToolTextOutput } from './tool-text-output';
import { hasValue, subagentLink, toolSources, toolStateOf, toolStatusOf } from './tool-state';

export interface ToolDetailsProps {
  part: StreamPart;
  density: 'card' | 'inline';
  workspaceConfig?: WorkspaceConnection | null;
  onOpenSessionById?(sessionId: string): void;
  onPreviewImage?(image: ImageRecord): void;
}

const json = (value: unknown) => stringifyRedacted(value) ?? '';

/** Input, result or error, diagnostics, images, attachments, sources and the sub-agent link of a tool call. */
export const ToolDetails = memo(function ToolDetails({ part, density, workspaceConfig, onOpenSessionById, onPreviewImage }: ToolDetailsProps) {
  const inline = density === 'inline';
  const state = toolStateOf(part);
  const error = typeof state.error === 'string' ? state.error.trim() : hasValue(state.error) ? json(state.error) : '';
  const diagnostics = normalizeDiagnostics(state.diagnostics);
  const sources = toolSources(state);
  const subagent = subagentLink(part);
  return (
    <div data-testid="message-tool-details" data-density={density} className={cn('flex flex-col text-sm', !inline && 'py-1')}>
      {hasValue(state.input) ? (
        <ToolSection title="参数" inline={inline}>
          <CodeBlock code={json(state.input)} language="json" className="my-0" />
        </ToolSection>
      ) : null}
      {error || hasValue(state.output) ? (
        <ToolSection title={error ? '错误' : '结果'} inline={inline}>
          {error ? <div className="whitespace-pre-wrap break-words rounded-md bg-destructive/10 px-2 py-1.5 text-xs text-destructive">{error}</div> : null}
          {isRecord(state.output) || Array.isArray(state.output) ? <CodeBlock code={json(state.output)} language="json" className="my-0" /> : null}
          {typeof state.output === 'string' && state.output.trim() ? (
            toolOutputKind(part) === 'markdown' ? (
              <MessageResponse workspaceConfig={workspaceConfig}>{state.output}</MessageResponse>
            ) : (
              <ToolTextOutput text={state.output} />
            )
          ) : null}
        </ToolSection>
      ) : null}
      {diagnostics.length ? (
        <ToolSection title="诊断信息" inline={inline} action={<CopyButton text={() => json(diagnostics)} label="复制诊断信息" />}>
          <CodeBlock code={json(diagnostics)} language="json" className="my-0" />
        </ToolSection>
      ) : null}
      <ToolAttachments state={state} completed={toolStatusOf(part) === 'completed'} inline={inline} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage} />
      {sources.length ? (
        <div className={cn('py-1.5', !inline && 'px-3')}>
          <ToolSources sources={sources} />
        </div>
      ) : null}
      {subagent ? (
        <div className={cn('py-1.5', !inline && 'px-3')}>
          <Button variant="outline" size="sm" onClick={() => onOpenSessionById?.(subagent.sessionId)}>
            <ExternalLink className="size-3.5" aria-hidden />
            {`打开 ${subagent.label}`}
          </Button>
        </div>
      ) : null}
    </div>
  );
});
