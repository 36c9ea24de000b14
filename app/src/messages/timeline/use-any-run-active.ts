import { useSelector } from '@tanstack/react-store';

import { appStore, type AppState } from '@/core/store/app-store';

/** A prompt of any session is running: a composer run, or a session whose status is not idle. */
export const anyRunActive = (state: AppState) =>
  state.composer.activeRunSessionId !== null || Object.values(state.sessionStatusById).some((status) => Boolean(status) && status !== 'idle');

export function useAnyRunActive(): boolean {
  return useSelector(appStore, anyRunActive);
}
