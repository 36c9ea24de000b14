import { useCallback, useEffect, useState } from 'react';

export const NOTICE_DURATION_MS = 2400;

export interface ComposerNoticeValue {
  tone: 'info' | 'success' | 'warning' | 'error';
  title: string;
  description?: string;
  actionLabel?: string;
  onAction?: () => void;
}

/** A notice above the composer that clears itself 2400 ms after it was last set. */
export function useComposerNotice() {
  const [notice, setNotice] = useState<ComposerNoticeValue | null>(null);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_DURATION_MS);
    return () => clearTimeout(timer);
  }, [notice]);
  const clearNotice = useCallback(() => setNotice(null), []);
  return { notice, showNotice: setNotice, clearNotice };
}
