// The one action runner of a settings section: a single busy key at a time
// (the buttons of the other actions read it and stay disabled), and a failed
// action reported as an error toast with the error's message.
import { useCallback, useRef, useState } from 'react';
import { toast } from 'sonner';

import { errorMessageText } from '@/lib/redact';

/** The error's message, else its redacted JSON. */
export const settingsErrorText = (error: unknown) => errorMessageText(error) || '未知错误';
export const toastSettingsError = (error: unknown) => toast.error(settingsErrorText(error));

export interface SettingsAction {
  busy: string | null;
  /** Runs `work` under `key`; null when another action runs or this one failed. */
  run: <T>(key: string, work: () => Promise<T>) => Promise<{ value: T } | null>;
}

export function useSettingsAction(): SettingsAction {
  const [busy, setBusy] = useState<string | null>(null);
  // The key is also kept outside React so that two presses in one frame
  // cannot both start.
  const current = useRef<string | null>(null);
  const run = useCallback(async <T>(key: string, work: () => Promise<T>) => {
    if (current.current !== null) return null;
    current.current = key;
    setBusy(key);
    try {
      return { value: await work() };
    } catch (error) {
      toastSettingsError(error);
      return null;
    } finally {
      current.current = null;
      setBusy(null);
    }
  }, []);
  return { busy, run };
}
