import type { AppState } from '@/core/store';

// Statuses a session keeps after its run ended; every other stored status is a run going on.
const SETTLED = new Set(['idle', 'error']);

/** True while the composer's own run or any session of the workspace is busy. */
export function isRunActive(state: Pick<AppState, 'composer' | 'sessionStatusById'>): boolean {
  if (state.composer.activeRunSessionId) return true;
  return Object.values(state.sessionStatusById).some((status) => !SETTLED.has(status));
}

/** The session the stop button stops: the composer's active run, else the shown session. */
export function sessionToStop(state: Pick<AppState, 'composer'>, shownSessionId: string | null): string | null {
  return state.composer.activeRunSessionId ?? shownSessionId ?? null;
}
