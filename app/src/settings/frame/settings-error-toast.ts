// The settings sections' rule for error toasts: a failure is shown once per
// distinct message, until it changes or clears.
export const SETTINGS_ERROR_TOAST_MS = 8000;

export interface ErrorToastMemory {
  lastKey: string | null;
}

/** The toast to show for this message now, or null; updates the memory. */
export function nextSettingsErrorToast(memory: ErrorToastMemory, message: string | null | undefined, prefix: string): { title: string; description: string } | null {
  const text = (message ?? '').trim();
  if (!text) {
    memory.lastKey = null;
    return null;
  }
  const key = `${prefix}：${text}`;
  if (key === memory.lastKey) return null;
  memory.lastKey = key;
  return { title: prefix, description: text };
}
