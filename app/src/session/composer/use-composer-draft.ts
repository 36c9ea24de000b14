import { useStore } from '@tanstack/react-store';
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

import { readSessionDraft, sessionDraftKey, writeSessionDraft, type CollapsedPaste } from '@/clients/drafts/drafts';
import { appActions, appStore } from '@/core/store';
import type { ComposerAttachment } from '../attachments/attachments';
import type { PickerItem } from './picker-items';
import { composeSubmitText } from './submit-text';

/** What the composer holds beyond the store's text. */
export interface ComposerContent {
  text: string;
  pastes: CollapsedPaste[];
  commandToken: PickerItem | null;
  mentionTokens: PickerItem[];
  /** Files that travel with the prompt (never kept in drafts). */
  attachments?: ComposerAttachment[];
}

// The first send from the empty page creates a session and the page moves
// there while the prompt is still on its way. Whatever the user typed on the
// empty page meanwhile moves along into the new session's composer.
// When the empty page's field had the focus, the new one takes it at once, so
// keys typed on through the move land in it.
let following: { workspaceId: string; sessionId: string | null; content: ComposerContent | null; focused: boolean } | null = null;

/** The empty page's composer of the workspace follows the session being created. */
export function followCreatedSession(workspaceId: string): void {
  following = { workspaceId, sessionId: null, content: null, focused: false };
}

/** The session now exists (the page may not have moved there yet), or null when making it failed. */
export function createdSessionKnown(workspaceId: string, sessionId: string | null): void {
  if (!following || following.workspaceId !== workspaceId) return;
  if (sessionId) following.sessionId = sessionId;
  else following = null;
}

function takeFollowing(workspaceId: string | null, sessionId: string): { content: ComposerContent; focused: boolean } | null {
  if (!following || following.workspaceId !== workspaceId || !following.content) return null;
  if (following.sessionId && following.sessionId !== sessionId) return null;
  const taken = { content: following.content, focused: following.focused };
  following = null;
  return taken;
}

interface MountedComposer {
  workspaceId: () => string | null;
  sessionId: () => string | null;
  /** What the composer holds now. */
  live: () => ComposerContent;
  /** Puts content into the composer (only ever into an empty one). */
  restore: (content: ComposerContent) => void;
}

// Mounted composers, so a send that fails after the page moved on gives its
// content back to the composer that now shows its session.
const mounted = new Set<MountedComposer>();

/** The mounted composers showing (workspace, session); the workspace's new-thread page when sessionId is null. */
function composersShowing(workspaceId: string, sessionId: string | null): MountedComposer[] {
  // Another workspace's new-thread page is not this one's: a thread made
  // late for a workspace the user left must not take the page they are on.
  return [...mounted].filter((entry) => entry.sessionId() === sessionId && entry.workspaceId() === workspaceId);
}

export function isComposerShowing(workspaceId: string, sessionId: string | null): boolean {
  return composersShowing(workspaceId, sessionId).length > 0;
}

/** Whether the content holds nothing at all: no text, chip, paste or file. */
export function isContentEmpty(content: ComposerContent): boolean {
  return content.text === '' && !content.pastes.length && !content.commandToken && !content.mentionTokens.length && !content.attachments?.length;
}

/**
 * Gives content that could not be sent back where the user writes to its
 * thread, and only where nothing else is: the composer showing the thread when
 * it is empty, else the thread's stored draft when no composer shows it, the
 * draft is empty and the content has no files (a draft keeps none). Never
 * joins it to what is there. False when neither place is free.
 */
export function restoreComposerContent(workspaceId: string, sessionId: string | null, content: ComposerContent): boolean {
  const shown = composersShowing(workspaceId, sessionId);
  if (shown.length) {
    const empty = shown.find((entry) => isContentEmpty(entry.live()));
    if (!empty) return false;
    empty.restore(content);
    return true;
  }
  if (!sessionId || content.attachments?.length || readSessionDraft(workspaceId, sessionId)?.text) return false;
  writeSessionDraft(workspaceId, sessionId, { text: composeSubmitText(content.text, content.commandToken, content.mentionTokens), mode: 'prompt', collapsedPastes: content.pastes });
  return true;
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
  live: () => ComposerContent,
  fieldRef: RefObject<HTMLTextAreaElement | null>,
  /** The workspace whose new thread the new-thread page makes, when not `workspaceId` (a switch or "新建会话" under way). */
  pageWorkspaceId: string | null = null,
) {
  const text = useStore(appStore, (s) => s.composer.text);
  const loading = useRef(true);
  const onLoadRef = useRef(onLoad);
  onLoadRef.current = onLoad;
  const liveRef = useRef(live);
  liveRef.current = live;
  const pairRef = useRef({ workspaceId, sessionId });
  pairRef.current = { workspaceId: (!sessionId && pageWorkspaceId) || workspaceId, sessionId };
  const key = sessionDraftKey(workspaceId, sessionId);

  useEffect(() => {
    const entry: MountedComposer = {
      workspaceId: () => pairRef.current.workspaceId,
      sessionId: () => pairRef.current.sessionId,
      // the text as the store holds it this moment (the rendered one may be a frame behind)
      live: () => ({ ...liveRef.current(), text: appStore.state.composer.text }),
      restore: (content) => {
        appActions.setComposerText(content.text);
        onLoadRef.current(content);
      },
    };
    mounted.add(entry);
    return () => {
      mounted.delete(entry);
    };
  }, []);

  // Whether the composer has shown the new-thread page (no session) since it mounted.
  const onNewThreadPage = useRef(false);

  useLayoutEffect(() => {
    // The new-thread page stays the new-thread page when only its workspace
    // changes (a switch begun before "新建会话" ends while the user types):
    // that page has no draft of its own, and what was typed so far stays.
    const stays = onNewThreadPage.current && !sessionId;
    onNewThreadPage.current = !sessionId;
    let frame = 0;
    if (!stays) {
      loading.current = true;
      const draft = readSessionDraft(workspaceId, sessionId);
      const carry = sessionId && !draft ? takeFollowing(workspaceId, sessionId) : null;
      const content: ComposerContent = carry
        ? carry.content
        : { text: draft?.text ?? '', pastes: draft?.collapsedPastes ?? [], commandToken: null, mentionTokens: [] };
      appActions.setComposerMode('prompt');
      appActions.setComposerText(content.text);
      onLoadRef.current(content);
      const field = fieldRef.current;
      if (carry?.focused && field) {
        // Now, in this commit: a key pressed before the next frame must find it focused.
        field.focus();
        field.setSelectionRange(field.value.length, field.value.length);
      }
      frame = requestAnimationFrame(() => {
        loading.current = false;
      });
    }
    return () => {
      cancelAnimationFrame(frame);
      // Leaving the empty page for the session its send is creating: what was
      // typed since goes along. (A layout clean-up, so it runs before the new
      // session's composer loads, whether this composer stays or unmounts.)
      if (!sessionId && following && following.workspaceId === workspaceId) {
        following.content = liveRef.current();
        following.focused = fieldRef.current !== null && document.activeElement === fieldRef.current;
      }
    };
  }, [workspaceId, sessionId]);

  useEffect(() => {
    if (loading.current || !key) return;
    writeSessionDraft(workspaceId, sessionId, { text, mode: 'prompt', collapsedPastes: pastes });
    // Saved on text and paste changes only; a new key loads instead.
  }, [text, pastes]);

  return key;
}
