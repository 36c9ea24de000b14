import { ChevronDown, Wrench } from 'lucide-react';
import { memo, useState } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { cn } from '@/lib/cn';
import type { StreamPart } from '@/workspace/events/message-folds';
import type { ImageRecord } from './image-record';
import { QuestionToolSummary } from './question-tool-summary';
import { ToolDetails } from './tool-details';
import { isQuestionTool, toolDisplayTitle, toolStatusOf } from './tool-state';

export interface ToolCallDisclosureProps {
  part: StreamPart;
  defaultOpen?: boolean;
  workspaceConfig?: WorkspaceConnection | null;
  onOpenSessionById?(sessionId: string): void;
  onPreviewImage?(image: ImageRecord): void;
}

/** One tool call: headed by its title, open while it has not completed. */
export const ToolCallDisclosure = memo(function ToolCallDisclosure({ part, defaultOpen, workspaceConfig, onOpenSessionById, onPreviewImage }: ToolCallDisclosureProps) {
  const [open, setOpen] = useState(defaultOpen ?? toolStatusOf(part) !== 'completed');
  if (isQuestionTool(part)) return <QuestionToolSummary part={part} />;
  return (
    <div data-testid="message-tool-call" data-state={open ? 'open' : 'closed'} data-status={toolStatusOf(part) || undefined} className="my-1 rounded-md border border-border">
      <button type="button" aria-expanded={open} className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm hover:bg-accent/50" onClick={() => setOpen(!open)}>
        <Wrench className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
        <span className="min-w-0 flex-1 truncate">{toolDisplayTitle(part)}</span>
        <ChevronDown className={cn('size-3.5 shrink-0 transition-transform', open && 'rotate-180')} aria-hidden />
      </button>
      {open ? (
        <div className="border-t border-border">
          <ToolDetails part={part} density="card" workspaceConfig={workspaceConfig} onOpenSessionById={onOpenSessionById} onPreviewImage={onPreviewImage} />
        </div>
      ) : null}
    </div>
  );
});
