import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';

import { copyTextToClipboard } from '@/lib/clipboard';
import { Button } from '@/ui/button';
import { Tooltip } from '@/ui/tooltip';

const COPIED_MS = 1400;

export interface CopyButtonProps {
  text: string | (() => string);
  label: string;
  className?: string;
}

/** Copies at once and shows a check mark for a moment; a failure returns to idle with a toast. */
export function CopyButton({ text, label, className }: CopyButtonProps) {
  const [state, setState] = useState<'idle' | 'copied'>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(timer.current ?? undefined), []);

  const copy = async () => {
    clearTimeout(timer.current ?? undefined);
    setState('copied');
    timer.current = setTimeout(() => setState('idle'), COPIED_MS);
    try {
      await copyTextToClipboard(typeof text === 'function' ? text() : text);
    } catch (error) {
      clearTimeout(timer.current ?? undefined);
      setState('idle');
      toast.error(error instanceof Error && error.message ? error.message : '复制失败。');
    }
  };

  const Icon = state === 'copied' ? Check : Copy;
  return (
    <Tooltip label={label}>
      <Button variant="ghost" size="icon-sm" aria-label={label} data-copy-state={state} className={className} onClick={() => void copy()}>
        <Icon className="size-3.5" aria-hidden />
      </Button>
    </Tooltip>
  );
}
