import type { ReactNode } from 'react';

import type { SessionEmptyStateText } from '@/messages/timeline/chat-message-list-props';
import { SessionEmptyState } from '@/messages/parts/session-empty-state';
import { SessionComposer } from '@/session/composer/session-composer';

/** A new conversation: the greeting above the composer, centred, and the workspace's templates below. */
export function SessionEmptyPage({
  greeting,
  recentFiles,
  switching = false,
  templates = null,
}: {
  greeting: SessionEmptyStateText;
  recentFiles: string[];
  switching?: boolean;
  templates?: ReactNode;
}) {
  return (
    <div className="flex h-full items-center justify-center overflow-y-auto px-4 py-8">
      <div className="flex w-full max-w-2xl flex-col gap-6" data-testid="session-empty-page">
        <SessionEmptyState title={greeting.title} subtitle={greeting.subtitle} hint={greeting.hint} />
        <SessionComposer recentFiles={recentFiles} sessionId={null} switching={switching} />
        {templates}
      </div>
    </div>
  );
}
