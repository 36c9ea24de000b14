// What becomes of prompts that surely did not arrive and cannot be sent: each
// goes back on its own, never joined to anything: the first into the
// composer of its thread when that is empty, the others kept in the thread as
// prompts not sent, with why. A thread made for them alone, that the user
// never saw, is removed; in a thread that exists the chat shows the failure.
import { toast } from 'sonner';

import { deleteIfEmpty } from '@/clients/prompts/delivery';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions, appStore } from '@/core/store';
import { dropCreation, type Creation } from './new-threads';
import { pendingSends } from './pending-sends';
import type { Unsent } from './send-retry';
import { restoreComposerContent, type ComposerContent } from './use-composer-draft';

/** The kind of an error turn a refused send recorded. */
export const SEND_ERROR_KIND = 'send';

export interface HandBack {
  /** The failed send first, then those queued behind it for the same thread. */
  items: ReadonlyArray<{ workspaceId: string; pending: string; content: ComposerContent }>;
  creation: Creation | null;
  unsent: Unsent;
  /** The thread they went to, when it exists. */
  session: string | null;
  /** The engine that refused it, when one did. */
  connection?: WorkspaceConnection;
  /** The id the failed send's message had. */
  messageId: string | null;
}

export function handBack({ items, creation, unsent, session, connection, messageId }: HandBack): void {
  const unseenThread = creation && !creation.done ? creation : null;
  // the thread it was typed for: the new-thread page while its thread is not shown
  const target = unseenThread ? null : session;
  for (const item of items) {
    if (restoreComposerContent(item.workspaceId, target, item.content)) pendingSends.remove(item.pending);
    else pendingSends.update(item.pending, { state: 'unsent', note: unsent.note, content: item.content, sessionId: target });
  }
  toast.error(unsent.toast);
  if (session) {
    appActions.rememberPendingSlashCommand(session, null);
    if (messageId) appActions.rememberSlashCommandForMessage(session, messageId, null);
  }
  if (unseenThread && !unseenThread.asked && unseenThread.session) {
    dropCreation(unseenThread);
    const on = connection ?? unseenThread.connection;
    if (on) void deleteIfEmpty(on, unseenThread.session).catch(() => undefined);
    return;
  }
  if (session && connection) {
    // The chat shows it too, at its end, where the reply would have come.
    appActions.appendSessionErrorTurn(session, unsent.note, { afterMessageID: null, kind: SEND_ERROR_KIND });
    if (appStore.state.composer.activeRunSessionId === session) appActions.setActiveRunSessionId(null);
    appActions.setSessionStatus(session, 'error');
  }
}
