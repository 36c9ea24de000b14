import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';

import { Button } from '@/ui/button';

const COPIED_MS = 2000;

/** The copy action of a code block: the page's clipboard only, a check mark while copied. */
export function CodeCopyButton({ code }: { code: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(timer.current ?? undefined), []);

  const copy = async () => {
    const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    if (!clipboard?.writeText) {
      toast.error('Clipboard API not available');
      return;
    }
    try {
      await clipboard.writeText(code);
      setCopied(true);
      clearTimeout(timer.current ?? undefined);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : '复制失败。');
    }
  };

  const Icon = copied ? Check : Copy;
  return (
    <Button variant="ghost" size="icon-sm" aria-label="复制代码" data-copy-state={copied ? 'copied' : 'idle'} className="size-6" onClick={() => void copy()}>
      <Icon className="size-3.5" aria-hidden />
    </Button>
  );
}
