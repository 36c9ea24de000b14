// Per-session timers that turn a timed-out prompt submission into an error
// turn after 12 s unless the agent shows progress first. Kept beside the store.
import type { AppState, ErrorTurn } from './app-store';
import { appendErrorTurn } from './error-turns';
import { withEntry, withoutEntry } from './record-utils';
import { trimmedId, updateAppState } from './update';

export const SUBMIT_TIMEOUT_MS = 12_000;
export const REQUEST_TIMEOUT_KIND = 'request-timeout';

export interface PendingSubmitTimeout {
  text: string;
  afterMessageID: string | null;
  reportedAt: number;
  timer: ReturnType<typeof setTimeout> | null;
}

export const pendingSubmitTimeouts = new Map<string, PendingSubmitTimeout>();

function removeRenderedTurns(state: AppState, sessionId: string, entry: PendingSubmitTimeout): AppState {
  const turns = state.sessionErrorTurnsById[sessionId];
  if (!turns) return state;
  const kept = turns.filter(
    (turn: ErrorTurn) =>
      !(turn.kind === REQUEST_TIMEOUT_KIND && turn.text === entry.text && turn.afterMessageID === entry.afterMessageID && turn.time >= entry.reportedAt),
  );
  if (kept.length === turns.length) return state;
  const map = kept.length ? withEntry(state.sessionErrorTurnsById, sessionId, kept) : withoutEntry(state.sessionErrorTurnsById, sessionId);
  return { ...state, sessionErrorTurnsById: map };
}

function clearEntry(sessionId: string, removeRenderedTurn: boolean): void {
  const entry = pendingSubmitTimeouts.get(sessionId);
  if (!entry) return;
  if (entry.timer !== null) clearTimeout(entry.timer);
  pendingSubmitTimeouts.delete(sessionId);
  if (removeRenderedTurn) updateAppState((s) => removeRenderedTurns(s, sessionId, entry));
}

export function clearAllSubmitTimeouts(): void {
  for (const entry of pendingSubmitTimeouts.values()) {
    if (entry.timer !== null) clearTimeout(entry.timer);
  }
  pendingSubmitTimeouts.clear();
}

export const submitTimeoutActions = {
  clearPendingSessionSubmitTimeout(sessionId: string, options?: { removeRenderedTurn?: boolean }): void {
    const id = trimmedId(sessionId);
    if (id) clearEntry(id, Boolean(options?.removeRenderedTurn));
  },
  reportSessionSubmitTimeout(sessionId: string, text: string, messageId?: string | null): void {
    const id = trimmedId(sessionId);
    if (!id || !text.trim()) return;
    clearEntry(id, false);
    const reportedAt = Date.now();
    const entry: PendingSubmitTimeout = { text, afterMessageID: trimmedId(messageId) || null, reportedAt, timer: null };
    entry.timer = setTimeout(() => {
      const current = pendingSubmitTimeouts.get(id);
      if (!current || current.reportedAt !== reportedAt) return;
      current.timer = null;
      updateAppState((s) => appendErrorTurn(s, id, current.text, { afterMessageID: current.afterMessageID, kind: REQUEST_TIMEOUT_KIND }));
    }, SUBMIT_TIMEOUT_MS);
    pendingSubmitTimeouts.set(id, entry);
  },
  confirmSessionSubmitProgress(sessionId: string, messageId?: string | null): void {
    const id = trimmedId(sessionId);
    const entry = pendingSubmitTimeouts.get(id);
    if (!entry) return;
    const message = trimmedId(messageId);
    if (message && entry.afterMessageID && message === entry.afterMessageID) return;
    clearEntry(id, true);
  },
};
