import { useStore } from '@tanstack/react-store';
import { useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { toast } from 'sonner';

import { appActions, appStore } from '@/core/store';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { errorMessageText } from '@/lib/redact';
import { isSessionRunActive } from '@/workspace/run-state';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { useComposerAttachments } from '../attachments/use-composer-attachments';
import { insertAtSelection } from './insert-text';
import { composerKeyAction, isImeComposing, movePickerIndex } from './key-actions';
import type { PickerItem } from './picker-items';
import { addMentionToken, applyPickerSelection } from './picker-selection';
import { detectPickerTrigger } from './picker-trigger';
import { sessionToStop } from './run-activity';
import { useCollapsedPastes } from './use-collapsed-pastes';
import { useComposerControls } from './use-composer-controls';
import { useComposerData } from './use-composer-data';
import { isContentEmpty, useComposerDraft, type ComposerContent } from './use-composer-draft';
import { newThreadWorkspace } from './new-threads';
import { pendingSends, usePendingSends, type PendingSend } from './pending-sends';
import { useComposerField } from './use-composer-field';
import { useComposerFocus } from './composer-focus';
import { useComposerNotice } from './use-composer-notice';
import { useComposerPicker } from './use-composer-picker';
import { hasSomethingToSend, useComposerSend } from './use-composer-send';
import { useCompositionState } from './use-composition-state';

export const ENGINE_WAITING_PLACEHOLDER = '正在等待工作区引擎响应…';

export function composerPlaceholder(hasCommand: boolean, hasMentions: boolean, connected: boolean, switching = false, waiting = false): string {
  if (switching) return '正在切换工作区…';
  if (waiting) return ENGINE_WAITING_PLACEHOLDER;
  if (hasCommand) return '输入这条命令的参数';
  if (hasMentions) return '继续输入消息内容';
  if (!connected) return '连接工作区后开始。';
  return '给 Corvina 发送消息';
}

export interface ComposerWorkspace {
  /** The connection of the session's workspace; the workbench's when not given. */
  connection?: WorkspaceConnection | null;
  /** A workspace switch is under way: the composer has no connection until it ends. */
  switching?: boolean;
  /** The workspace the session belongs to (its drafts are kept under it); the connection's when not given. */
  workspaceId?: string | null;
}

/** Everything the session composer shows and does, for one (workspace, session). */
export function useSessionComposer(sessionId: string | null, recentFiles: readonly string[], workspace: ComposerWorkspace = {}) {
  const workbench = useWorkbench();
  const switching = workspace.switching ?? false;
  // The engine has not answered yet, or a switch is under way: typing goes
  // on, and a send waits for the engine of its workspace.
  const waiting = switching || workbench.engineWaiting === true;
  // While a switch is under way the session on screen and the connection may
  // belong to different workspaces: nothing goes out on the connection at hand.
  const connection = switching ? null : workspace.connection === undefined ? workbench.workspaceConfig : workspace.connection;
  const selectedWorkspaceId = useStore(appStore, (s) => s.selectedWorkspaceId);
  const workspaceId = workspace.workspaceId || (connection?.workspace.id ?? selectedWorkspaceId ?? null);
  // The empty page sent from during a switch is the new workspace's page once it ends.
  const sendTo = switching && !sessionId && workbench.activatingWorkspaceId ? workbench.activatingWorkspaceId : workspaceId;
  const text = useStore(appStore, (s) => s.composer.text);
  // Stop stands in for the send button only while the thread on screen runs
  // (on the new-thread page: the run its send started). A run elsewhere, or
  // a status left over from an engine that ended, leaves this thread's send.
  const stopSessionId = useStore(appStore, (s) => sessionToStop(s, sessionId));
  const runActive = useStore(appStore, (s) => isSessionRunActive(s, stopSessionId));

  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const pickerRef = useRef<HTMLDivElement>(null);
  const field = useComposerField(fieldRef, pickerRef);
  useComposerFocus(fieldRef);
  const { trigger } = field;
  const [commandToken, setCommandToken] = useState<PickerItem | null>(null);
  const [mentionTokens, setMentionTokens] = useState<PickerItem[]>([]);
  const { pastes, setPastes, onPaste, expandChip, removeChip } = useCollapsedPastes(text, field.placeCaret);
  const composition = useCompositionState();
  const { notice, showNotice, clearNotice } = useComposerNotice();
  const data = useComposerData(connection, trigger?.kind === 'mention' ? trigger.query : '');
  const controls = useComposerControls(sessionId, workspaceId, data);
  const picker = useComposerPicker(trigger, data, recentFiles);

  const files = useComposerAttachments({
    connection,
    serverInfo: workbench.serverInfo,
    insertText: (inserted, options) => insertText(inserted, options),
    showNotice,
  });
  const reset = () => {
    files.clear();
    setCommandToken(null);
    setMentionTokens([]);
    setPastes([]);
    field.closePicker();
  };
  const onLoad = (content: ComposerContent) => {
    files.clear();
    if (content.attachments?.length) files.restore(content.attachments);
    setCommandToken(content.commandToken);
    setMentionTokens(content.mentionTokens);
    setPastes(content.pastes);
    field.closePicker();
    clearNotice();
  };
  const content = { text, pastes, commandToken, mentionTokens, attachments: files.attachments };
  // the new-thread page after "新建会话" (or during a switch) makes its thread in the workspace it was opened for
  useComposerDraft(workspaceId, sessionId, pastes, onLoad, () => content, fieldRef, (!sessionId && newThreadWorkspace()) || sendTo);
  const send = useComposerSend({
    connection,
    sessionId,
    createWorkspaceSession: (options) => workbench.createWorkspaceSession(options),
    commands: data.commands,
    agent: controls.agent,
    model: controls.model,
    variant: controls.variant,
    workspaceId: sendTo,
    waiting,
    engineAnswers: workbench.whenEngineAnswers ?? null,
    content: () => content,
    reset,
  });

  // Sent while the engine is still starting (or a switch runs), a prompt waits for its answer.
  const held = waiting || !connection;
  // Until the engine has said which models it has, a send goes with its
  // default model (as Enter's does): the button does not go grey under a press.
  const canSend = (held ? Boolean(workbench.whenEngineAnswers) : true) && hasSomethingToSend(content) && (held || Boolean(controls.model) || data.providersLoading);
  const canStop = Boolean(stopSessionId) && !workbench.interruptionBusy;
  // the new-thread page after "新建会话" shows what was sent to that workspace's new thread
  const pending = usePendingSends((!sessionId && newThreadWorkspace()) || sendTo, sessionId);
  const restorePending = (item: PendingSend) => {
    if (!item.content || !isContentEmpty(content)) return;
    appActions.setComposerText(item.content.text);
    onLoad(item.content);
    pendingSends.remove(item.key);
    fieldRef.current?.focus();
  };
  const stop = () => {
    if (!stopSessionId) return;
    workbench.abortWorkspaceSession(stopSessionId).catch((error: unknown) => toast.error(errorMessageText(error)));
  };

  const applyItem = (item: PickerItem) => {
    const el = fieldRef.current;
    const here = el ? detectPickerTrigger(text, el.selectionStart ?? text.length) : null;
    const use = here && trigger && here.kind === trigger.kind ? here : trigger;
    if (!use) return;
    const result = applyPickerSelection(text, use, item);
    if (result.commandToken) setCommandToken(result.commandToken);
    if (result.mentionToken) setMentionTokens((tokens) => addMentionToken(tokens, result.mentionToken!));
    appActions.setComposerText(result.text);
    field.closePicker();
    field.placeCaret(result.cursor, result.text);
  };

  const handledKey = useRef(false);
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const el = event.currentTarget;
    handledKey.current = false;
    if (event.key === 'Backspace' && text === '' && el.selectionStart === 0 && el.selectionEnd === 0 && (mentionTokens.length || commandToken)) {
      if (mentionTokens.length) setMentionTokens((tokens) => tokens.slice(0, -1));
      else setCommandToken(null);
      return;
    }
    const facts = {
      key: event.key,
      shiftKey: event.shiftKey,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      altKey: event.altKey,
      isComposing: event.nativeEvent.isComposing,
      keyCode: event.keyCode,
      composition: composition.state.current,
    };
    const action = composerKeyAction(facts, { open: Boolean(trigger), itemCount: picker.items.length });
    if (!action) {
      // An open but empty picker leaves Enter to the form, which sends only when the button could.
      if (trigger && event.key === 'Enter' && !event.shiftKey && !isImeComposing(facts)) {
        event.preventDefault();
        if (canSend) void send();
      }
      return;
    }
    event.preventDefault();
    handledKey.current = true;
    if (action === 'picker-next') picker.setActiveIndex(movePickerIndex(picker.activeIndex, picker.items.length, 1));
    else if (action === 'picker-previous') picker.setActiveIndex(movePickerIndex(picker.activeIndex, picker.items.length, -1));
    else if (action === 'picker-apply' && picker.activeItem) applyItem(picker.activeItem);
    else if (action === 'picker-close') field.closePicker();
    else if (action === 'send') void send();
  };

  /** Puts text at the caret (for content the composer adds itself, such as links to uploaded files). */
  const insertText = (inserted: string, options: { newLine?: boolean } = {}) => {
    const el = fieldRef.current;
    const start = el?.selectionStart ?? text.length;
    const result = insertAtSelection(text, start, el?.selectionEnd ?? start, inserted, options.newLine);
    appActions.setComposerText(result.nextText);
    field.placeCaret(result.nextCursor, result.nextText);
  };

  const clearAll = () => {
    appActions.clearComposer();
    reset();
  };
  const canClear = Boolean(commandToken) || mentionTokens.length > 0 || text !== '' || pastes.length > 0 || files.attachments.length > 0;

  return {
    connection,
    sessionId,
    text,
    fieldRef,
    pickerRef,
    field,
    picker,
    composition,
    data,
    controls,
    notice,
    commandToken,
    mentionTokens,
    pastes,
    runActive,
    canSend,
    canStop,
    canClear,
    switching,
    waiting,
    pending,
    canRestorePending: isContentEmpty(content),
    restorePending,
    discardPending: (item: PendingSend) => pendingSends.remove(item.key),
    placeholder: composerPlaceholder(Boolean(commandToken), mentionTokens.length > 0, Boolean(connection), switching, waiting),
    send,
    stop,
    setText: appActions.setComposerText,
    clearAll,
    insertText,
    showNotice,
    applyItem,
    onKeyDown,
    onKeyUp: () => {
      if (!handledKey.current) field.redetect();
    },
    onPaste: (event: ClipboardEvent<HTMLTextAreaElement>) => {
      if (files.pasteFiles(event)) return;
      onPaste(event);
    },
    files,
    openFileChooser: () => files.fileInputRef.current?.click(),
    openInboxChooser: () => files.inboxInputRef.current?.click(),
    expandChip,
    removeChip,
    removeCommandToken: () => {
      setCommandToken(null);
      fieldRef.current?.focus();
    },
    removeMentionToken: (token: PickerItem) => {
      setMentionTokens((tokens) => tokens.filter((entry) => entry.selectionValue !== token.selectionValue));
      fieldRef.current?.focus();
    },
  };
}

export type SessionComposerModel = ReturnType<typeof useSessionComposer>;
