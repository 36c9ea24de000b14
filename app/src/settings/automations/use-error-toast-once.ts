import { useEffect, useRef } from 'react';
import { toast } from 'sonner';

import { errorMessageText } from '@/lib/redact';

// Shows a failed query's error once per distinct message, as an error toast.
export function useErrorToastOnce(prefix: string, error: unknown) {
  const shown = useRef(new Set<string>());
  const message = error ? errorMessageText(error) : '';
  useEffect(() => {
    if (!message || shown.current.has(message)) return;
    shown.current.add(message);
    toast.error(`${prefix}：${message}`, { duration: 8000 });
  }, [prefix, message]);
}
