import { useEffect, useRef } from 'react';
import { toast } from 'sonner';

import { nextSettingsErrorToast, SETTINGS_ERROR_TOAST_MS, type ErrorToastMemory } from './settings-error-toast';

/** Shows `message` as an error toast headed `prefix`, once per distinct message. */
export function useSettingsErrorToast(message: string | null | undefined, prefix: string): void {
  const memory = useRef<ErrorToastMemory>({ lastKey: null });
  useEffect(() => {
    const shown = nextSettingsErrorToast(memory.current, message, prefix);
    if (!shown) return;
    toast.error(shown.title, {
      description: <div className="h-28 overflow-y-auto whitespace-pre-wrap break-all">{shown.description}</div>,
      duration: SETTINGS_ERROR_TOAST_MS,
    });
  }, [message, prefix]);
}
