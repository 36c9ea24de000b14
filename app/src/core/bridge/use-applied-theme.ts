import { useSyncExternalStore } from 'react';

import { appliedTheme, watchAppliedTheme } from './theme';

/** The scheme the page shows; follows a switch in settings and, under "system", the system's own. */
export function useAppliedTheme(): 'light' | 'dark' {
  return useSyncExternalStore(watchAppliedTheme, appliedTheme, () => 'light');
}
