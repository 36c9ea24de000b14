import { useStore } from '@tanstack/react-store';
import { useEffect, useLayoutEffect, useRef } from 'react';

import { readSessionDraft, sessionDraftKey, writeSessionDraft, type CollapsedPaste } from '@/clients/drafts/drafts';
import { appActions, appStore } from '@/core/store';
import type { ComposerAttachment } from '../attachments/attachments';
import type { PickerItem } from './picker-items';

/** What the composer holds beyond the store's text. */
export interface ComposerContent {
  text: string;
  pastes: CollapsedPaste[];
  commandToken: PickerItem | null;
  mentionTokens: PickerItem[];
  /** Files that travel with the prompt (never kept in drafts). */
  attachments?: ComposerAttachment[];
}

// The first send from the empty page creates a session and moves there while
// the prompt is still on its way; the content travels along so a failed send
// leaves it in the new session's composer instead of losing it.
let carried: { workspaceId: string; content: ComposerContent } | null = null;

export function carryComposerContent(workspaceId: string, content: ComposerContent): void {
  carried = { workspaceId, content };
}

export function dropCarriedComposerContent(): void {
  carried = null;
}

// Mounted composers by the draft key they show, so a send that finishes after
// the page moved on resets the composer that now shows the sent session.
const mounted = new Set<{ key: () => string; reset: () => void }>();

/** Resets every mounted composer showing `key`; true when there was one. */
export function announceComposerSent(key: string): boolean {
  let found = false;
  for (const entry of mounted) {
    if (entry.key() !== key) continue;
    entry.reset();
    found = true;
  }
  return found;
}

function takeCarried(workspaceId: string | null): ComposerContent | null {
  const found = carried && carried.workspaceId === workspaceId ? carried.content : null;
  carried = null;
  return found;
}

/**
 * Loads the draft of (workspace, session) whenever that pair changes and saves
 * every later change of text or pastes. Nothing is saved until the frame after
 * a load, and nothing at all without a session.
 */
export function useComposerDraft(
  workspaceId: string | null,
  sessionId: string | null,
  pastes: CollapsedPaste[],
  onLoad: (content: ComposerContent) => void,
  onSent: () => void,
) {
  const text = useStore(appStore, (s) => s.composer.text);
  const loading = useRef(true);
  const onLoadRef = useRef(onLoad);
  onLoadRef.current = onLoad;
  const onSentRef = useRef(onSent);
  onSentRef.current = onSent;
  const key = sessionDraftKey(workspaceId, sessionId);
  const keyRef = useRef(key);
  keyRef.current = key;

  useEffect(() => {
    const entry = { key: () => keyRef.current, reset: () => onSentRef.current() };
    mounted.add(entry);
    return () => {
      mounted.delete(entry);
    };
  }, []);

  useLayoutEffect(() => {
    loading.current = true;
    const draft = readSessionDraft(workspaceId, sessionId);
    const carry = sessionId ? takeCarried(workspaceId) : null;
    const content: ComposerContent =
      !draft && carry
        ? carry
        : { text: draft?.text ?? '', pastes: draft?.collapsedPastes ?? [], commandToken: null, mentionTokens: [] };
    appActions.setComposerMode('prompt');
    appActions.setComposerText(content.text);
    onLoadRef.current(content);
    const frame = requestAnimationFrame(() => {
      loading.current = false;
    });
    return () => cancelAnimationFrame(frame);
  }, [workspaceId, sessionId]);

  useEffect(() => {
    if (loading.current || !key) return;
    writeSessionDraft(workspaceId, sessionId, { text, mode: 'prompt', collapsedPastes: pastes });
    // Saved on text and paste changes only; a new key loads instead.
  }, [text, pastes]);

  return key;
}
