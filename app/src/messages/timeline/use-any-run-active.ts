import { useSelector } from '@tanstack/react-store';

import { appStore } from '@/core/store/app-store';
import { isAnyRunActive } from '@/workspace/run-state';

/** A prompt of any session of the workspace is running. */
export function useAnyRunActive(): boolean {
  return useSelector(appStore, isAnyRunActive);
}
