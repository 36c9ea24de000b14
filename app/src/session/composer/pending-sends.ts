// Prompts that left the composer and are not yet in the thread's messages:
// shown at once where the thread ends, so the user sees what was sent and that
// it is on its way, and kept when it could not be sent, with why, until the
// user takes it back or drops it. A prompt that OpenCode holds is dropped from
// here as soon as the thread's messages list it.
import { Store, useSelector } from '@tanstack/react-store';
import { useEffect } from 'react';

import { promptsUnderWay } from '@/clients/prompts/prompts-under-way';
import type { ComposerContent } from './use-composer-draft';

export type PendingSendState = 'sending' | 'accepted' | 'unsent';

export interface PendingSend {
  key: string;
  workspaceId: string;
  /** The thread it goes to; null while it is the new-thread page's and its thread is not shown yet. */
  sessionId: string | null;
  /** The creation it waits on (a send from the new-thread page), else null. */
  creation: string | null;
  /** The text as sent, for the bubble. */
  text: string;
  attachments: string[];
  state: PendingSendState;
  /** What it waits for while sending, or why it was not sent. */
  note: string | null;
  /** The id its message has (or will have) in OpenCode. */
  messageId: string | null;
  /** What "放回输入框" puts back (kept only for a prompt that was not sent). */
  content: ComposerContent | null;
}

const store = new Store<readonly PendingSend[]>([]);
let counter = 0;

function change(update: (items: readonly PendingSend[]) => readonly PendingSend[]): void {
  store.setState((items) => {
    const next = update(items);
    return next.length === items.length && next.every((item, index) => item === items[index]) ? items : next;
  });
  promptsUnderWay.set(store.state.filter((item) => item.state === 'sending').map((item) => item.workspaceId));
}

export const pendingSends = {
  add(item: Omit<PendingSend, 'key'>): string {
    counter += 1;
    const key = `pending-${counter}`;
    change((items) => [...items, { ...item, key }]);
    return key;
  },
  update(key: string, patch: Partial<Omit<PendingSend, 'key'>>): void {
    change((items) =>
      items.map((item) => (item.key === key && Object.entries(patch).some(([name, value]) => item[name as keyof PendingSend] !== value) ? { ...item, ...patch } : item)),
    );
  },
  remove(key: string): void {
    change((items) => items.filter((item) => item.key !== key));
  },
  /** The new thread of a creation is shown: its prompts belong to that thread now. */
  moveToSession(creation: string, sessionId: string): void {
    change((items) => items.map((item) => (item.creation === creation && item.sessionId === null ? { ...item, sessionId } : item)));
  },
  /** Drops the prompts the thread's messages list. */
  settleShown(sessionId: string, messageIds: ReadonlySet<string>): void {
    if (!store.state.some((item) => item.sessionId === sessionId && item.messageId && item.state !== 'unsent' && messageIds.has(item.messageId))) return;
    change((items) => items.filter((item) => !(item.sessionId === sessionId && item.messageId && item.state !== 'unsent' && messageIds.has(item.messageId))));
  },
  get(key: string): PendingSend | undefined {
    return store.state.find((item) => item.key === key);
  },
  all(): readonly PendingSend[] {
    return store.state;
  },
  /** For tests: forgets everything. */
  reset(): void {
    change(() => []);
  },
};

const sameItems = (a: readonly PendingSend[], b: readonly PendingSend[]) => a.length === b.length && a.every((item, index) => item === b[index]);

/** The prompts on their way to (or not sent to) the thread: a session's, or the workspace's new-thread page's. */
export function usePendingSends(workspaceId: string | null, sessionId: string | null): readonly PendingSend[] {
  return useSelector(store, (items) => items.filter((item) => item.sessionId === sessionId && (sessionId !== null || item.workspaceId === workspaceId)), {
    compare: sameItems,
  });
}

/** Drops the session's pending prompts once its messages list them. */
export function useSettlePendingSends(sessionId: string | null, messages: readonly { info: { id?: string } }[]): void {
  useEffect(() => {
    if (!sessionId || !store.state.some((item) => item.sessionId === sessionId && item.messageId)) return;
    pendingSends.settleShown(sessionId, new Set(messages.map((message) => message.info.id).filter((id): id is string => typeof id === 'string')));
  }, [sessionId, messages]);
}
