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
  /** Puts content back in front of what the composer holds now. */
  restore: (content: ComposerContent) => void;
}

// Mounted composers, so a send that fails after the page moved on gives its
// content back to the composer that now shows its session.
const mounted = new Set<MountedComposer>();

/** The mounted composers showing (workspace, session); the empty page's when sessionId is null. */
function composersShowing(workspaceId: string, sessionId: string | null): MountedComposer[] {
  return [...mounted].filter((entry) => entry.sessionId() === sessionId && (sessionId === null || entry.workspaceId() === workspaceId));
}

export function isComposerShowing(workspaceId: string, sessionId: string): boolean {
  return composersShowing(workspaceId, sessionId).length > 0;
}

/** Joins contents in order: texts line by line, chips and files one after another. */
export function joinComposerContents(contents: readonly ComposerContent[]): ComposerContent {
  const present = contents.filter((content) => content.text !== '' || content.pastes.length || content.commandToken || content.mentionTokens.length || content.attachments?.length);
  const commandToken = present.find((content) => content.commandToken)?.commandToken ?? null;
  const mentionTokens: PickerItem[] = [];
  for (const content of present)
    for (const token of content.mentionTokens) if (!mentionTokens.some((known) => known.selectionValue === token.selectionValue)) mentionTokens.push(token);
  const texts = present.map((content) =>
    // A second command cannot be a chip of its own: it goes back as text.
    content.commandToken && content.commandToken !== commandToken ? `${content.commandToken.value} ${content.text}`.trim() : content.text,
  );
  return {
    text: texts.filter((text) => text !== '').join('\n'),
    pastes: present.flatMap((content) => content.pastes),
    commandToken,
    mentionTokens,
    attachments: present.flatMap((content) => content.attachments ?? []),
  };
}

/**
 * Gives content that could not be sent back to the composer showing its
 * session (before what was typed since), or to the session's stored draft
 * when no composer shows it. Nothing the user wrote is dropped.
 */
export function restoreComposerContent(workspaceId: string, sessionId: string | null, content: ComposerContent): void {
  const shown = composersShowing(workspaceId, sessionId);
  const target = shown[0] ?? (sessionId ? null : [...mounted][0]);
  if (target) {
    target.restore(content);
    return;
  }
  if (!sessionId) return;
  const draft = readSessionDraft(workspaceId, sessionId);
  const stored: ComposerContent = { text: draft?.text ?? '', pastes: draft?.collapsedPastes ?? [], commandToken: null, mentionTokens: [] };
  const back = joinComposerContents([{ ...content, text: composeSubmitText(content.text, content.commandToken, content.mentionTokens), commandToken: null, mentionTokens: [] }, stored]);
  writeSessionDraft(workspaceId, sessionId, { text: back.text, mode: 'prompt', collapsedPastes: back.pastes });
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
) {
  const text = useStore(appStore, (s) => s.composer.text);
  const loading = useRef(true);
  const onLoadRef = useRef(onLoad);
  onLoadRef.current = onLoad;
  const liveRef = useRef(live);
  liveRef.current = live;
  const pairRef = useRef({ workspaceId, sessionId });
  pairRef.current = { workspaceId, sessionId };
  const key = sessionDraftKey(workspaceId, sessionId);

  useEffect(() => {
    const entry: MountedComposer = {
      workspaceId: () => pairRef.current.workspaceId,
      sessionId: () => pairRef.current.sessionId,
      restore: (content) => {
        const joined = joinComposerContents([content, liveRef.current()]);
        appActions.setComposerText(joined.text);
        onLoadRef.current(joined);
      },
    };
    mounted.add(entry);
    return () => {
      mounted.delete(entry);
    };
  }, []);

  useLayoutEffect(() => {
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
    const frame = requestAnimationFrame(() => {
      loading.current = false;
    });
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
