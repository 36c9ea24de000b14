// The buttons under a message drawn from text alone: regenerate, edit,
// resend and copy. The first three wait while any run is active.
import { Pencil, RefreshCw, RotateCcw, type LucideIcon } from 'lucide-react';

import { cn } from '@/lib/cn';
import { CopyButton } from '@/messages/parts';
import { Button } from '@/ui/button';
import { Tooltip } from '@/ui/tooltip';
import type { MessageActionPlan } from './message-actions-rules';
import { useTimelineHandlers } from './timeline-handlers';
import { useAnyRunActive } from './use-any-run-active';

function ActionButton({ label, tooltip, icon: Icon, disabled, onClick }: { label: string; tooltip?: string; icon: LucideIcon; disabled: boolean; onClick(): void }) {
  // The wrapper keeps the tooltip reachable when the button is disabled.
  return (
    <Tooltip label={tooltip ?? label}>
      <span className="inline-flex" tabIndex={disabled ? 0 : undefined}>
        <Button variant="ghost" size="icon-sm" aria-label={label} disabled={disabled} onClick={onClick}>
          <Icon className="size-4" aria-hidden />
        </Button>
      </span>
    </Tooltip>
  );
}

export function MessageActions({ messageId, plan }: { messageId: string; plan: MessageActionPlan }) {
  const handlers = useTimelineHandlers();
  const running = useAnyRunActive();
  const isUser = plan.kind === 'user';
  return (
    <div data-testid="message-actions" className={cn('flex items-center gap-0.5 text-muted-foreground', isUser && 'justify-end')}>
      {isUser ? null : <ActionButton label="重新生成回复" icon={RefreshCw} disabled={running} onClick={() => handlers.retryAssistantMessage(messageId)} />}
      {isUser ? (
        <ActionButton label="编辑消息" icon={Pencil} tooltip={plan.canEdit ? undefined : '只能编辑纯文本消息'} disabled={running || !plan.canEdit} onClick={() => handlers.editUserMessage(messageId)} />
      ) : null}
      {isUser ? (
        <ActionButton
          label="重新发送消息"
          icon={RotateCcw}
          tooltip={plan.canResend ? undefined : '这条消息暂时不能直接重试'}
          disabled={running || !plan.canResend}
          onClick={() => handlers.retryUserMessage(messageId)}
        />
      ) : null}
      {plan.copyText ? <CopyButton text={plan.copyText} label="复制消息" /> : null}
    </div>
  );
}
