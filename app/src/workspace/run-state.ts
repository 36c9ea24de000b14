// Whether an agent run is going on. The store keeps one status per session
// that is not idle (stamped from the event stream and re-derived after every
// resubscribe), plus the session whose prompt this window sent. A session in
// "error" has stopped and holds no run.
import type { AppState } from '@/core/store/app-store';

type RunState = Pick<AppState, 'sessionStatusById'> & { composer: Pick<AppState['composer'], 'activeRunSessionId'> };

const running = (status: string | undefined) => {
  const value = status?.trim().toLowerCase() ?? '';
  return value !== '' && value !== 'idle' && value !== 'error';
};

/** The session whose run to stop: the composer's active run, else the first session that runs; null when none runs. */
export function runningSessionId(state: RunState): string | null {
  if (state.composer.activeRunSessionId) return state.composer.activeRunSessionId;
  return Object.entries(state.sessionStatusById).find(([, status]) => running(status))?.[0] ?? null;
}

/** Every session that runs: the composer's active run first, then each session whose status runs. */
export function runningSessionIds(state: RunState): string[] {
  const active = state.composer.activeRunSessionId;
  const others = Object.entries(state.sessionStatusById)
    .filter(([id, status]) => id !== active && running(status))
    .map(([id]) => id);
  return active ? [active, ...others] : others;
}

/** True while any session of the selected workspace runs. */
export function isAnyRunActive(state: RunState): boolean {
  return runningSessionId(state) !== null;
}

/** True while the given session runs (its status, or it is the composer's active run). */
export function isSessionRunActive(state: RunState, sessionId: string | null | undefined): boolean {
  const id = sessionId?.trim() ?? '';
  if (!id) return false;
  return state.composer.activeRunSessionId === id || running(state.sessionStatusById[id]);
}
