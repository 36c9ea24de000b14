import type { AppState, ErrorTurn } from './app-store';
import { withEntry } from './record-utils';

export interface ErrorTurnOptions {
  afterMessageID?: string | null;
  time?: number;
  kind?: string;
}

export function appendErrorTurn(state: AppState, sessionId: string, text: string, options: ErrorTurnOptions = {}): AppState {
  if (!sessionId || !text.trim()) return state;
  const turns = state.sessionErrorTurnsById[sessionId] ?? [];
  const afterMessageID = options.afterMessageID ?? null;
  const last = turns[turns.length - 1];
  if (last && last.text === text && last.afterMessageID === afterMessageID && last.kind === options.kind) return state;
  const time = options.time ?? Date.now();
  const turn: ErrorTurn = { id: `session-error:${sessionId}:${time}:${turns.length}`, text, afterMessageID, time };
  if (options.kind !== undefined) turn.kind = options.kind;
  return { ...state, sessionErrorTurnsById: withEntry(state.sessionErrorTurnsById, sessionId, [...turns, turn]) };
}
