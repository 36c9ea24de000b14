import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { ImageRecord } from '@/messages/parts';

/** What every timeline row takes besides its block; all of it stable between renders. */
export interface TimelineRowProps {
  showThinking: boolean;
  agents: readonly AgentInfo[];
  workspaceConfig: WorkspaceConnection | null;
  /** Whether the row holds the current search match, another match, or none; matching rows highlight the list's search text. */
  searchState: 'current' | 'match' | 'none';
  onPreviewImage(image: ImageRecord): void;
}
