// Pure folds of the session list, the pending permission and question
// requests, to-dos and run status. Unchanged input comes back as it was.
import { normalizeTodos, sortSessionsByRecent, type Todo } from '../../clients/queries/helpers';
import { isRecord, textOf, trimmedText, type Props } from './stream-event';

export interface StreamSession extends Props {
  id: string;
  time?: { created?: number; updated?: number } & Props;
}

/** Appends a new session or merges into the stored one (time merged field by field); newest first. */
export function upsertSession(sessions: readonly StreamSession[], session: StreamSession): readonly StreamSession[] {
  const index = sessions.findIndex((stored) => stored.id === session.id);
  if (index < 0) return sortSessionsByRecent([...sessions, session]);
  const stored = sessions[index];
  const time = isRecord(stored.time) || isRecord(session.time) ? { ...(stored.time ?? {}), ...(session.time ?? {}) } : undefined;
  const merged: StreamSession = { ...stored, ...session, ...(time ? { time } : {}) };
  const next = [...sessions];
  next[index] = merged;
  return sortSessionsByRecent(next);
}

export function removeSession(sessions: readonly StreamSession[], sessionId: string): readonly StreamSession[] {
  return sessions.some((session) => session.id === sessionId) ? sessions.filter((session) => session.id !== sessionId) : sessions;
}

/** The session record of a session.created/updated event: `info` with a trimmed id, else the `sessionID`. */
export function sessionFromEvent(props: unknown): StreamSession | null {
  if (!isRecord(props)) return null;
  const info = isRecord(props.info) ? props.info : {};
  const id = trimmedText(info.id) || trimmedText(props.sessionID);
  return id ? { ...info, id } : null;
}

export interface PendingRequest extends Props {
  id: string;
  sessionID: string;
  receivedAt: number;
}

/** A permission or question request upserted by id, keeping the first `receivedAt`; null when the request lacks id or session. */
export function upsertPendingRequest(entries: readonly PendingRequest[], request: unknown, now: number): readonly PendingRequest[] | null {
  if (!isRecord(request)) return null;
  const id = textOf(request.id);
  const sessionID = textOf(request.sessionID);
  if (!id.trim() || !sessionID.trim()) return null;
  const index = entries.findIndex((entry) => entry.id === id);
  const entry: PendingRequest = { ...request, id, sessionID, receivedAt: index < 0 ? now : entries[index].receivedAt };
  if (index < 0) return [...entries, entry];
  const next = [...entries];
  next[index] = entry;
  return next;
}

/** Removes the answered request, unless the answer names another session than the request's. */
export function removePendingRequest(entries: readonly PendingRequest[], props: unknown): readonly PendingRequest[] {
  if (!isRecord(props)) return entries;
  const id = trimmedText(props.requestID) || trimmedText(props.id);
  if (!id) return entries;
  const session = textOf(props.sessionID);
  const keep = (entry: PendingRequest) => entry.id !== id || (session !== '' && entry.sessionID !== session);
  return entries.every(keep) ? entries : entries.filter(keep);
}

export type RunStatus = 'idle' | 'running' | 'retry' | 'error';

/** `session.status` in the store's words; null when the status is neither text nor object. */
export function normalizeSessionStatus(status: unknown): RunStatus | null {
  let raw: string;
  if (typeof status === 'string') raw = status;
  else if (isRecord(status)) raw = textOf(status.type);
  else return null;
  const value = raw.trim().toLowerCase();
  if (!value || value === 'idle') return 'idle';
  if (value === 'retry') return 'retry';
  if (value === 'error' || value === 'failed' || value === 'failure') return 'error';
  return 'running';
}

/** To-dos carried by a todowrite tool part: input, state metadata, part metadata, else JSON output; null when none. */
export function todosFromToolPart(part: unknown): Todo[] | null {
  if (!isRecord(part) || part.type !== 'tool' || textOf(part.tool).toLowerCase() !== 'todowrite') return null;
  const state = isRecord(part.state) ? part.state : {};
  for (const holder of [state.input, state.metadata, part.metadata]) {
    if (isRecord(holder) && Array.isArray(holder.todos)) return normalizeTodos(holder.todos);
  }
  const output = textOf(state.output);
  if (!output.trim()) return null;
  try {
    const parsed: unknown = JSON.parse(output);
    return Array.isArray(parsed) ? normalizeTodos(parsed) : null;
  } catch {
    return null;
  }
}
