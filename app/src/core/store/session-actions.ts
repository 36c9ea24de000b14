import type { AppState, SlashCommandInput, SlashCommandRecord, SubmittedPrompt } from './app-store';
import { appendErrorTurn, type ErrorTurnOptions } from './error-turns';
import { filterEntries, withEntry, withoutEntry } from './record-utils';
import { trimmedId, updateAppState } from './update';

function hasDisplay(record: SlashCommandInput | null | undefined): record is SlashCommandInput {
  return Boolean(record && typeof record.display === 'string' && record.display.trim());
}

function withSession(id: string, change: (state: AppState) => AppState): void {
  if (id) updateAppState(change);
}

function removeStatus(state: AppState, id: string): AppState {
  const statuses = withoutEntry(state.sessionStatusById, id);
  const starts = withoutEntry(state.sessionRunStartedAtById, id);
  return statuses === state.sessionStatusById && starts === state.sessionRunStartedAtById
    ? state
    : { ...state, sessionStatusById: statuses, sessionRunStartedAtById: starts };
}

export const sessionActions = {
  setSessionStatus(sessionId: string, status?: string | null): void {
    const id = trimmedId(sessionId);
    const value = (status ?? 'idle').trim().toLowerCase();
    withSession(id, (s) => {
      if (!value || value === 'idle') return removeStatus(s, id);
      const statuses = withEntry(s.sessionStatusById, id, value);
      const starts = id in s.sessionRunStartedAtById ? s.sessionRunStartedAtById : withEntry(s.sessionRunStartedAtById, id, Date.now());
      return statuses === s.sessionStatusById && starts === s.sessionRunStartedAtById
        ? s
        : { ...s, sessionStatusById: statuses, sessionRunStartedAtById: starts };
    });
  },
  setRunStateSynced(synced: boolean): void {
    updateAppState((s) => (s.runStateSynced === synced ? s : { ...s, runStateSynced: synced }));
  },
  clearSessionStatus(sessionId: string): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => removeStatus(s, id));
  },
  appendSessionErrorTurn(sessionId: string, text: string, options?: ErrorTurnOptions): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => appendErrorTurn(s, id, text, options));
  },
  clearSessionErrorTurns(sessionId: string): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => {
      const map = withoutEntry(s.sessionErrorTurnsById, id);
      return map === s.sessionErrorTurnsById ? s : { ...s, sessionErrorTurnsById: map };
    });
  },
  rememberLastSubmittedPrompt(sessionId: string, prompt: SubmittedPrompt | null | undefined): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => {
      const text = prompt?.text?.trim() ?? '';
      const attachments = prompt?.attachments ?? [];
      if (!prompt || (!text && attachments.length === 0)) {
        const map = withoutEntry(s.lastSubmittedPromptBySession, id);
        return map === s.lastSubmittedPromptBySession ? s : { ...s, lastSubmittedPromptBySession: map };
      }
      const copied = attachments.map((attachment) => {
        const rest = { ...attachment };
        delete rest.previewUrl;
        return rest;
      });
      return { ...s, lastSubmittedPromptBySession: withEntry(s.lastSubmittedPromptBySession, id, { text, attachments: copied }) };
    });
  },
  clearLastSubmittedPrompt(sessionId: string): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => {
      const map = withoutEntry(s.lastSubmittedPromptBySession, id);
      return map === s.lastSubmittedPromptBySession ? s : { ...s, lastSubmittedPromptBySession: map };
    });
  },
  rememberPendingSlashCommand(sessionId: string, record: SlashCommandInput | null | undefined): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => {
      if (!hasDisplay(record)) {
        const map = withoutEntry(s.pendingSlashCommandBySession, id);
        return map === s.pendingSlashCommandBySession ? s : { ...s, pendingSlashCommandBySession: map };
      }
      const stored: SlashCommandRecord = { ...record, sessionID: id, submittedAt: Date.now() };
      return { ...s, pendingSlashCommandBySession: withEntry(s.pendingSlashCommandBySession, id, stored) };
    });
  },
  rememberSlashCommandForMessage(sessionId: string, messageId: string, record: SlashCommandInput | null | undefined): void {
    const id = trimmedId(sessionId);
    const message = trimmedId(messageId);
    if (!id || !message) return;
    updateAppState((s) => {
      if (hasDisplay(record)) {
        const stored: SlashCommandRecord = { ...record, sessionID: id, submittedAt: Date.now() };
        return { ...s, slashCommandByMessageId: withEntry(s.slashCommandByMessageId, message, stored) };
      }
      const existing = s.slashCommandByMessageId[message];
      if (!existing || existing.sessionID !== id) return s;
      return { ...s, slashCommandByMessageId: withoutEntry(s.slashCommandByMessageId, message) };
    });
  },
  attachPendingSlashCommandToMessage(sessionId: string, messageId: string): void {
    const id = trimmedId(sessionId);
    const message = trimmedId(messageId);
    if (!id || !message) return;
    updateAppState((s) => {
      const pending = s.pendingSlashCommandBySession[id];
      if (!pending) return s;
      return {
        ...s,
        pendingSlashCommandBySession: withoutEntry(s.pendingSlashCommandBySession, id),
        slashCommandByMessageId: withEntry(s.slashCommandByMessageId, message, pending),
      };
    });
  },
  clearSessionSlashCommands(sessionId: string): void {
    const id = trimmedId(sessionId);
    withSession(id, (s) => {
      const pending = withoutEntry(s.pendingSlashCommandBySession, id);
      const byMessage = filterEntries(s.slashCommandByMessageId, (record) => record.sessionID !== id);
      return pending === s.pendingSlashCommandBySession && byMessage === s.slashCommandByMessageId
        ? s
        : { ...s, pendingSlashCommandBySession: pending, slashCommandByMessageId: byMessage };
    });
  },
};
