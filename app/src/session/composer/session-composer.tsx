import { memo, type FormEvent } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { ACCEPTED_TYPES } from '../attachments/attachments';
import { ComposerAttachments } from '../attachments/composer-attachments';
import { CollapsedPastes } from './collapsed-pastes';
import { ComposerNotice } from './composer-notice';
import { ComposerPicker } from './composer-picker';
import { ComposerTokens } from './composer-tokens';
import { ComposerToolbar } from './composer-toolbar';
import { PendingSendList } from './pending-send-list';
import { ENGINE_WAITING_PLACEHOLDER, useSessionComposer } from './use-session-composer';

export interface SessionComposerProps {
  /** Paths the session touched lately, newest first (`recentFilesFromMessages`). */
  recentFiles?: string[];
  sessionId: string | null;
  /** The connection of the session's workspace; the workbench's when not given. */
  connection?: WorkspaceConnection | null;
  /** A workspace switch is under way: nothing can be typed or sent until it ends. */
  switching?: boolean;
  /** The workspace the session belongs to, when known. */
  workspaceId?: string | null;
}

const noFiles: string[] = [];

/** The prompt box of the session screen. */
export const SessionComposer = memo(function SessionComposer({ recentFiles = noFiles, sessionId, connection, switching = false, workspaceId }: SessionComposerProps) {
  const composer = useSessionComposer(sessionId, recentFiles, { connection, switching, workspaceId });
  const { field, picker } = composer;
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (composer.runActive) return;
    if (composer.canSend) void composer.send();
  };
  return (
    <div className="w-full" data-testid="session-composer" aria-busy={switching || undefined}>
      <PendingSendList items={composer.pending} canRestore={composer.canRestorePending} onRestore={composer.restorePending} onDiscard={composer.discardPending} />
      <ComposerNotice notice={composer.notice} />
      {/* The empty field's placeholder already says what is awaited; the line takes over once text hides it. */}
      {composer.waiting && composer.text !== '' ? (
        <p role="status" data-testid="composer-engine-waiting" className="mb-1.5 px-1 text-xs text-muted-foreground">
          {ENGINE_WAITING_PLACEHOLDER}
        </p>
      ) : null}
      <input
        ref={composer.files.fileInputRef}
        type="file"
        multiple
        hidden
        accept={ACCEPTED_TYPES.join(',')}
        data-testid="composer-file-input"
        onChange={(event) => void composer.files.addFiles([...(event.target.files ?? [])])}
      />
      <input
        ref={composer.files.inboxInputRef}
        type="file"
        multiple
        hidden
        data-testid="composer-inbox-input"
        onChange={(event) => void composer.files.uploadToInbox([...(event.target.files ?? [])])}
      />
      <form onSubmit={onSubmit} onDragOver={composer.files.dropHandlers.onDragOver} onDrop={composer.files.dropHandlers.onDrop} className="relative rounded-xl border border-border bg-background shadow-sm focus-within:ring-1 focus-within:ring-ring">
        {field.trigger ? (
          <ComposerPicker groups={picker.groups} activeItem={picker.activeItem} emptyText={picker.emptyText} listRef={composer.pickerRef} onPick={composer.applyItem} />
        ) : null}
        <ComposerAttachments attachments={composer.files.attachments} onRemove={composer.files.remove} />
        <CollapsedPastes pastes={composer.pastes} onExpand={composer.expandChip} onRemove={composer.removeChip} />
        <ComposerTokens
          commandToken={composer.commandToken}
          mentionTokens={composer.mentionTokens}
          onRemoveCommand={composer.removeCommandToken}
          onRemoveMention={composer.removeMentionToken}
        />
        <textarea
          ref={composer.fieldRef}
          name="prompt"
          aria-label="消息"
          rows={2}
          value={composer.text}
          placeholder={composer.placeholder}
          className="block max-h-64 min-h-14 w-full resize-none bg-transparent px-3 py-2.5 text-sm outline-none placeholder:text-muted-foreground"
          onChange={(event) => {
            composer.setText(event.target.value);
            field.detectAt(event.target.value, event.target.selectionStart ?? event.target.value.length);
          }}
          onClick={field.redetect}
          onKeyDown={composer.onKeyDown}
          onKeyUp={composer.onKeyUp}
          onBlur={field.onBlur}
          onPaste={composer.onPaste}
          onCompositionStart={composer.composition.onCompositionStart}
          onCompositionEnd={composer.composition.onCompositionEnd}
        />
        <ComposerToolbar composer={composer} />
      </form>
    </div>
  );
});
