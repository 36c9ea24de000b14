import type { AppState } from '@/core/store';

/** The session the stop button stops: the shown session; on the new-thread page, the composer's active run. */
export function sessionToStop(state: Pick<AppState, 'composer'>, shownSessionId: string | null): string | null {
  return shownSessionId ?? state.composer.activeRunSessionId ?? null;
}
