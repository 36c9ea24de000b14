import type { AppState } from '@/core/store';

/** The session the stop button stops: the composer's active run, else the shown session. */
export function sessionToStop(state: Pick<AppState, 'composer'>, shownSessionId: string | null): string | null {
  return state.composer.activeRunSessionId ?? shownSessionId ?? null;
}
