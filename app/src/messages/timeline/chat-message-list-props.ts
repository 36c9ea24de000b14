// What the session screen and the demo page hand to the message timeline.
import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { ErrorTurn } from '@/core/store/app-store';
import type { PendingRequest } from '@/workspace/events/record-folds';
import type { TimelineMessage } from './message-plans';

export interface SessionEmptyStateText {
  title: string;
  subtitle: string;
  hint: string;
}

/** One question of a pending question request. */
export interface QuestionItem {
  header?: string;
  question?: string;
  options?: { label: string; description?: string }[];
  multiple?: boolean;
  custom?: boolean;
}

export interface ChatMessageListProps {
  messages: readonly TimelineMessage[];
  sessionId?: string | null;
  showThinking?: boolean;
  activePermission?: PendingRequest | null;
  activeQuestion?: PendingRequest | null;
  agents?: readonly AgentInfo[];
  emptyState?: SessionEmptyStateText;
  hasEarlierMessages?: boolean;
  loadingEarlierMessages?: boolean;
  interruptionBusy?: boolean;
  nested?: boolean;
  workspaceConfig?: WorkspaceConnection | null;
  selectedMessageId?: string | null;
  searchMatchMessageId?: string | null;
  searchMatchMessageIds?: ReadonlySet<string>;
  searchHighlightQuery?: string;
  /** The session's error turns (failures without a reply of their own), shown where the reply would be. */
  errorTurns?: readonly ErrorTurn[];
  onLoadEarlierMessages?(): void;
  onOpenSessionById?(sessionId: string): void;
  onRetryAssistantMessage?(messageId: string): void;
  onRetryUserMessage?(messageId: string): void;
  onEditUserMessage?(messageId: string): void;
  onApprovePermissionOnce?(requestId: string): void;
  onApprovePermissionForSession?(requestId: string): void;
  onRejectPermission?(requestId: string): void;
  onRejectQuestion?(): void;
  onReplyQuestion?(answers: string[][]): void;
}
