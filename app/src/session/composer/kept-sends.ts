// Prompts on their way, kept in the window's storage from the moment they
// leave the composer until OpenCode holds them (or they are given back), so a
// reload of the page or a quit of the application loses none: the next page
// delivers each again with the ids it had, which OpenCode stores once however
// often it is posted. Files are not kept (they can be large): a prompt with
// files comes back as not sent, for the user to add them again. Storage
// failures are swallowed: the prompt is then kept in memory only, as before.
import type { CollapsedPaste } from '@/clients/drafts/drafts';
import type { ModelRef } from '@/clients/prompts/models';
import type { PickerItem } from './picker-items';

export const KEPT_SENDS_KEY = 'tarnwell.react.kept-sends.v1';

export interface KeptSend {
  workspaceId: string;
  /** The thread it goes to; null while its new thread is not made. */
  sessionId: string | null;
  /** The new-thread page's creation it goes into (its key tags the thread OpenCode makes). */
  creationKey: string | null;
  messageId: string;
  partIds: string[];
  text: string;
  content: { text: string; pastes: CollapsedPaste[]; commandToken: PickerItem | null; mentionTokens: PickerItem[] };
  /** The names of the files it carried (the files themselves are not kept). */
  files: string[];
  agent: string | null;
  model: ModelRef | null;
  variant: string | null;
}

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

const isKept = (value: unknown): value is KeptSend => {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.workspaceId === 'string' &&
    typeof v.messageId === 'string' &&
    typeof v.text === 'string' &&
    Array.isArray(v.partIds) &&
    v.partIds.every((id) => typeof id === 'string') &&
    Boolean(v.content) &&
    typeof v.content === 'object' &&
    (v.sessionId === null || typeof v.sessionId === 'string') &&
    (v.creationKey === null || typeof v.creationKey === 'string')
  );
};

function read(): KeptSend[] {
  try {
    const text = storage()?.getItem(KEPT_SENDS_KEY);
    const parsed = text ? (JSON.parse(text) as unknown) : [];
    return Array.isArray(parsed) ? parsed.filter(isKept).map((kept) => ({ ...kept, files: Array.isArray(kept.files) ? kept.files : [] })) : [];
  } catch {
    return [];
  }
}

function write(items: readonly KeptSend[]): void {
  try {
    if (items.length) storage()?.setItem(KEPT_SENDS_KEY, JSON.stringify(items));
    else storage()?.removeItem(KEPT_SENDS_KEY);
  } catch {
    // A full or blocked storage keeps the prompt in memory only.
  }
}

/** The prompts kept, in the order they were sent. */
export function keptSends(): KeptSend[] {
  return read();
}

export function keepSend(kept: KeptSend): void {
  write([...read().filter((item) => item.messageId !== kept.messageId), kept]);
}

/** Its new thread was made: a later page sends it there. */
export function keptSendInSession(messageId: string, sessionId: string): void {
  const items = read();
  const item = items.find((entry) => entry.messageId === messageId);
  if (!item || item.sessionId === sessionId) return;
  item.sessionId = sessionId;
  write(items);
}

/** OpenCode holds it, or it was given back: nothing to deliver after a reload. */
export function dropKeptSend(messageId: string): void {
  const items = read();
  const rest = items.filter((item) => item.messageId !== messageId);
  if (rest.length !== items.length) write(rest);
}
